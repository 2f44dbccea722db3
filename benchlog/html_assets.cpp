// The report page's inline style sheet and its one script (table sorting).
#include "benchlog/html.h"

namespace benchlog {

// Light and dark colours follow the browser (the plots keep gnuplot's
// colours on white, slightly dimmed when dark); print is always light, with
// the scrolled tables unrolled and the plots scaled to the page width.
const char kHtmlStyle[] = R"CSS(
:root{color-scheme:light dark;--bg:#fff;--fg:#1b1f24;--muted:#59636e;--line:#d1d9e0;--head:#f2f4f6;--accent:#0b5cad;--bad:#b3261e;--good:#1a7f37}
@media (prefers-color-scheme:dark){:root{--bg:#15181c;--fg:#e6e8eb;--muted:#9aa4ae;--line:#39414a;--head:#1f242a;--accent:#6cb4ff;--bad:#ff8a80;--good:#7ee2a0}
.plot svg{filter:brightness(.92)}}
*{box-sizing:border-box}
body{margin:0;background:var(--bg);color:var(--fg);font:15px/1.45 system-ui,-apple-system,"Segoe UI",Roboto,"DejaVu Sans",sans-serif}
main{max-width:76rem;margin:0 auto;padding:1rem 1.25rem 3rem}
h1{font-size:1.6rem;margin:.5rem 0 .25rem}
h2{font-size:1.3rem;margin:2rem 0 .5rem;padding-top:.5rem;border-top:2px solid var(--line)}
h3{font-size:1.05rem;margin:1.2rem 0 .4rem}
p,li{max-width:60rem}
.muted,caption,figcaption{color:var(--muted)}
a{color:var(--accent)}
nav ul{list-style:none;padding:0;margin:.5rem 0;display:flex;flex-wrap:wrap;gap:.25rem .9rem}
.cards{display:grid;grid-template-columns:repeat(auto-fill,minmax(20rem,1fr));gap:1rem}
.wide{overflow-x:auto;max-width:100%}
.scroll{max-height:32rem;overflow:auto;border:1px solid var(--line);width:fit-content;max-width:100%}
p.what{font-size:.92rem;color:var(--muted);margin:.3rem 0 .5rem}
table{border-collapse:collapse;font-variant-numeric:tabular-nums}
caption{caption-side:top;text-align:left;padding:.3rem .55rem;font-size:.9rem}
th,td{padding:.2rem .55rem;border-bottom:1px solid var(--line);text-align:left;vertical-align:top}
thead th{background:var(--head);position:sticky;top:0;white-space:nowrap}
td.n,table.sortable td{white-space:nowrap}
td.n,th.n,.figs td:nth-child(n+2):not(:last-child),.figs th:nth-child(n+2):not(:last-child){text-align:right}
table.kv th{background:none;position:static;font-weight:600;white-space:nowrap;width:1%}
table.kv{width:100%}
table.kv td{overflow-wrap:anywhere}
table.sortable thead th{cursor:pointer;user-select:none}
table.sortable thead th::after{content:" \2195";color:var(--muted);font-size:.8em}
table.sortable thead th[aria-sort=ascending]::after{content:" \25B2";color:var(--fg)}
table.sortable thead th[aria-sort=descending]::after{content:" \25BC";color:var(--fg)}
.st-complete{color:var(--good)}
.st-cancelled,.st-cut,.st-failed,.st-unreadable,.bad{color:var(--bad)}
.up{color:var(--good)}.down{color:var(--bad)}
figure.plot{margin:.5rem 0 1rem}
.plot svg{display:block;width:100%;max-width:64rem;height:auto;background:#fff;border-radius:4px}
.problems li{margin:.2rem 0}
tr.other td:first-child{white-space:nowrap;padding-left:1.2rem}
code{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.92em;overflow-wrap:anywhere}
@media (max-width:40rem){main{padding:.6rem .6rem 2rem}body{font-size:14px}h1{font-size:1.3rem}h2{font-size:1.15rem}th,td{padding:.15rem .3rem}.cards{grid-template-columns:1fr}
table.sortable{font-size:.84em}table.sortable th,table.sortable td{padding:.12rem .22rem}table.sortable thead th::after{content:""}}
@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--line:#999;--head:#eee;--accent:#000}
.plot svg{filter:none;max-width:100%}
body{font-size:10pt}main{max-width:none;padding:0}
.scroll,.wide{max-height:none;overflow:visible;border:0}
thead th{position:static}
nav{display:none}
table.sortable thead th::after{content:""}
tr,figure.plot,.cards>div{break-inside:avoid}
h2,h3{break-after:avoid}
section.program{break-before:page}}
)CSS";

// Sorts a table by the clicked column (again: the other way round).  Cells
// with data-v sort by that number, cells holding a plain number by it,
// others by their text, after the numbers.
const char kHtmlScript[] = R"JS(
(function(){
var num=/^-?[0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?$/;
function val(td){var v=td.getAttribute('data-v');if(v===null){v=td.textContent;if(!num.test(v))return v;}return parseFloat(v);}
function sortBy(t,th,i){
var asc=th.getAttribute('aria-sort')!=='ascending';
var hs=t.tHead.rows[0].cells;for(var k=0;k<hs.length;k++)hs[k].removeAttribute('aria-sort');
th.setAttribute('aria-sort',asc?'ascending':'descending');
var b=t.tBodies[0],rows=Array.prototype.slice.call(b.rows);
rows.sort(function(x,y){var a=val(x.cells[i]),c=val(y.cells[i]),r;
if(typeof a==='number'&&typeof c==='number')r=a-c;else if(typeof a==='number')r=-1;else if(typeof c==='number')r=1;else r=a.localeCompare(c);
return asc?r:-r;});
var f=document.createDocumentFragment();rows.forEach(function(r){f.appendChild(r);});b.appendChild(f);}
var ts=document.querySelectorAll('table.sortable');
for(var j=0;j<ts.length;j++)(function(t){var hs=t.tHead.rows[0].cells;
for(var i=0;i<hs.length;i++)(function(th,i){th.tabIndex=0;
th.addEventListener('click',function(){sortBy(t,th,i);});
th.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();sortBy(t,th,i);}});})(hs[i],i);})(ts[j]);
})();
)JS";

}  // namespace benchlog
