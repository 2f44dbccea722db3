// The report page's inline style sheet and its one script (table sorting).
#include "benchlog/html.h"

namespace benchlog {

// Light and dark colours follow the browser (gnuplot's plots turned dark
// when dark, their hues kept); print is always light, with the paged and
// scrolled tables unrolled, per-thread rows left out and the plots scaled to
// the page width.  Every chart colour has 3:1 contrast or more on its
// background.
const char kHtmlStyle[] = R"CSS(
:root{color-scheme:light dark;--bg:#fff;--fg:#1b1f24;--muted:#59636e;--line:#d1d9e0;--head:#f2f4f6;--accent:#0b5cad;--bad:#b3261e;--good:#1a7f37}
@media (prefers-color-scheme:dark){:root{--bg:#15181c;--fg:#e6e8eb;--muted:#9aa4ae;--line:#39414a;--head:#1f242a;--accent:#6cb4ff;--bad:#ff8a80;--good:#7ee2a0}
.plot svg{filter:invert(.92) hue-rotate(180deg)}}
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
figure.history,figure.chart{margin:.4rem 0 1.6rem;max-width:64rem}
figure.history figcaption,figure.chart figcaption{color:var(--fg);margin:.2rem 0}
.chart-plot{width:100%;height:17rem}
.chart-legend{font-size:.9rem;min-height:2.8em;margin:.25rem 0;color:var(--fg)}
.pick{display:flex;flex-wrap:wrap;gap:.3rem 1rem;margin:.2rem 0 .4rem}
.pick label{white-space:nowrap}.pick select{max-width:15rem;margin-left:.3rem}
.dygraph-axis-label,.dygraph-label{color:var(--muted)}.dygraph-ylabel,.dygraph-xlabel{color:var(--fg);font-size:13px}
.dygraph-annotation.event{color:var(--bad);background:var(--bg);border:1px solid var(--bad);font-size:11px}
.links{font-size:.92rem}
table.fixed tbody td:first-child,table.fixed thead th:first-child{position:sticky;left:0;background:var(--bg);z-index:1}
table.fixed thead th:first-child{background:var(--head);z-index:2}
tr:target td{background:var(--head)}
p.pager{display:flex;gap:.8rem;align-items:center}
td.heads span{display:inline-block;white-space:nowrap;margin-right:.6rem}
.verdict p{font-size:1.08rem;max-width:60rem}.verdict p.muted{font-size:.9rem}
.bars{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(24rem,100%),1fr));gap:.4rem 2.5rem;margin:.5rem 0 1rem}
figure.bar{margin:0}figure.bar figcaption{font-weight:600;margin:.3rem 0}
.bar-row{display:grid;grid-template-columns:minmax(4rem,9rem) 1fr 10.5rem;align-items:center;gap:.5rem;font-size:.9rem;margin:.2rem 0}
.bar-row .who{overflow:hidden;text-overflow:ellipsis;white-space:nowrap}
.track{position:relative;height:1.05rem;background:var(--head);border-radius:2px}
.fill{position:absolute;left:0;top:0;bottom:0;background:var(--muted);opacity:.85;border-radius:2px}
.fill.up{background:var(--good)}.fill.down{background:var(--bad)}.fill.base{background:var(--accent)}
.spread{position:absolute;top:40%;height:20%;background:var(--fg)}
.one{position:absolute;top:-3px;bottom:-3px;border-left:2px dashed var(--fg)}
.val small,small.np{color:var(--muted);font-size:11px}
small.np{display:block;font-weight:400}
td.r.up{color:var(--good);font-weight:600}td.r.down{color:var(--bad);font-weight:600}td.r.thin{color:var(--muted)}
.moved{display:inline-block;padding:0 .3em;border:1px solid var(--accent);border-radius:3px;color:var(--accent);font-size:.8em;cursor:help}
td.on-busy{box-shadow:inset 3px 0 0 var(--bad)}
.busy{display:inline-block;padding:0 .3em;border:1px solid var(--bad);border-radius:3px;color:var(--bad);font-size:.8em;cursor:help}
.charts{display:grid;grid-template-columns:repeat(auto-fill,minmax(min(30rem,100%),1fr));gap:0 2rem}
.charts>figure,.bars>figure{min-width:0}
.program-charts{display:none}
table.headlines td,table.settings td{white-space:nowrap}
.swatch{display:inline-block;width:.8em;height:.8em;margin:0 .25em 0 .6em;border-radius:2px;vertical-align:-.05em}
tr.other td:first-child{white-space:nowrap;padding-left:1.2rem}
code{font-family:ui-monospace,"DejaVu Sans Mono",monospace;font-size:.92em;overflow-wrap:anywhere}
p.columns{display:none;font-size:.9rem}
p.print-opt{font-size:.85rem;color:var(--muted);margin:.2rem 0}
span.chg{color:var(--fg);font-weight:400;font-size:.85em}
@media (max-width:40rem){main{padding:.6rem .6rem 2rem}body{font-size:14px}h1{font-size:1.3rem}h2{font-size:1.15rem}th,td{padding:.15rem .3rem}.cards{grid-template-columns:1fr}
.bar-row{grid-template-columns:5.5rem 1fr 6.5rem;font-size:.85rem}.charts,.bars{grid-template-columns:1fr}
.charts.program-charts{display:grid}figure.plot.has-charts{display:none}
figure.plot.wide-plot{overflow-x:auto}figure.plot.wide-plot svg{width:64rem;max-width:none}
table.sortable{font-size:.84em}table.sortable th,table.sortable td{padding:.12rem .22rem}table.sortable thead th::after{content:""}
table.cmp .med{display:none}.all-columns table.cmp .med{display:table-cell}p.columns{display:block}
span.chg{display:block}table.headlines .moved,table.headlines .busy{display:block;width:fit-content}}
@media print{:root{--bg:#fff;--fg:#000;--muted:#333;--line:#999;--head:#eee;--accent:#000}
table.paged tbody tr[hidden]{display:table-row}p.pager,p.columns,p.print-opt,.pick,.hint{display:none}
table.headlines td{white-space:normal}table.headlines td.n{white-space:nowrap}
tr.per-thread{display:none}.print-threads tr.per-thread{display:table-row}
.chart,figure.chart,figure.history,figure.bar,.bars,h3+div.chart{break-inside:avoid}
table.cmp .med{display:table-cell}table.cmp thead th{white-space:normal}
.plot svg{filter:none;max-width:100%;max-height:18cm}
body{font-size:10pt}main{max-width:none;padding:0}
.scroll,.wide{max-height:none;overflow:visible;border:0}
thead th{position:static}
nav{display:none}
table.sortable thead th::after{content:""}
tr,figure.plot,.cards>div{break-inside:avoid}
h2,h3{break-after:avoid}
table.sortable{font-size:7.5pt}table.sortable th,table.sortable td{padding:0 .3rem}
.scroll:has(table.figs){columns:2;column-gap:1.5rem;width:auto}body:not(.print-threads) table.figs :is(th,td):nth-child(3){display:none}
.charts.program-charts{display:none}figure.plot.has-charts{display:block}
.program-charts{display:none}}
)CSS";

// The page script.  Sorts a table by the clicked column (again: the other
// way round): cells with data-v sort by that number, cells holding a plain
// number by it, others by their text, after the numbers.  Tables of class
// "paged" show 50 rows at a time.  Draws every div with a data-chart
// description: a history (a figure against time, repeated runs as a
// min-median-max band, the figure chosen in the page and kept in the
// address) or curves (one line per machine, log axes where asked).  Hover
// values are written into the chart's legend as text, never as markup.
const char kHtmlScript[] = R"JS(
(function(){
var num=/^-?[0-9]+(\.[0-9]+)?(e[-+]?[0-9]+)?$/,PAGE=50;
function val(td){var v=td.getAttribute('data-v');if(v===null){v=td.textContent;if(!num.test(v))return v;}return parseFloat(v);}
function showPage(t,n){var rows=t.tBodies[0].rows,pages=Math.ceil(rows.length/PAGE);n=Math.max(0,Math.min(n,pages-1));t._page=n;
for(var i=0;i<rows.length;i++)rows[i].hidden=i<n*PAGE||i>=(n+1)*PAGE;
var nav=t._nav;nav.children[1].textContent=(n*PAGE+1)+'\u2013'+Math.min(rows.length,(n+1)*PAGE)+' of '+rows.length;
nav.children[0].disabled=n===0;nav.children[2].disabled=n===pages-1;}
function pager(t){if(t.tBodies[0].rows.length<=PAGE)return;var nav=document.createElement('p');nav.className='pager';
['previous','','next'].forEach(function(w,k){var e=document.createElement(k===1?'span':'button');e.textContent=w;
if(k!==1){e.type='button';e.addEventListener('click',function(){showPage(t,t._page+(k?1:-1));});}nav.appendChild(e);});
var box=t.parentNode.classList.contains('scroll')?t.parentNode:t;box.parentNode.insertBefore(nav,box.nextSibling);t._nav=nav;
var target=location.hash&&document.getElementById(location.hash.slice(1)),at=0;
if(target&&target.parentNode===t.tBodies[0])at=Math.floor(target.sectionRowIndex/PAGE);showPage(t,at);
if(at)target.scrollIntoView();}
function sortBy(t,th,i){
var asc=th.getAttribute('aria-sort')!=='ascending';
var hs=t.tHead.rows[0].cells;for(var k=0;k<hs.length;k++)hs[k].removeAttribute('aria-sort');
th.setAttribute('aria-sort',asc?'ascending':'descending');
var b=t.tBodies[0],rows=Array.prototype.slice.call(b.rows);
rows.sort(function(x,y){var a=val(x.cells[i]),c=val(y.cells[i]),r;
if(typeof a==='number'&&typeof c==='number')r=a-c;else if(typeof a==='number')r=-1;else if(typeof c==='number')r=1;else r=a.localeCompare(c);
return asc?r:-r;});
var f=document.createDocumentFragment();rows.forEach(function(r){f.appendChild(r);});b.appendChild(f);if(t._nav)showPage(t,0);}
var ts=document.querySelectorAll('table.sortable');
for(var j=0;j<ts.length;j++)(function(t){var hs=t.tHead.rows[0].cells;
for(var i=0;i<hs.length;i++)(function(th,i){th.tabIndex=0;
th.addEventListener('click',function(){sortBy(t,th,i);});
th.addEventListener('keydown',function(e){if(e.key==='Enter'||e.key===' '){e.preventDefault();sortBy(t,th,i);}});})(hs[i],i);})(ts[j]);
var ps=document.querySelectorAll('table.paged');for(var q=0;q<ps.length;q++)pager(ps[q]);
var pth=document.getElementById('print-threads');if(pth)pth.addEventListener('change',function(){document.body.classList.toggle('print-threads',pth.checked);});
// On a phone the comparison tables show their ratios only; a button shows the rest.
var cmps=document.querySelectorAll('#compare table.cmp');if(cmps.length){var cp=document.createElement('p');cp.className='columns';
var cb=document.createElement('button');cb.type='button';cb.textContent='show every column';cp.appendChild(cb);
cb.addEventListener('click',function(){var on=document.body.classList.toggle('all-columns');cb.textContent=on?'ratios only':'show every column';});
cmps[0].closest('div').parentNode.insertBefore(cp,cmps[0].closest('div').previousElementSibling);}
if(typeof Dygraph==='undefined')return;
var dark=window.matchMedia&&matchMedia('(prefers-color-scheme: dark)').matches;
var palette=dark?['#6cb4ff','#ff9e57','#5ed6a6','#f08cc4','#f2c14e','#a7d8ff','#e6e8eb']:['#0072b2','#d55e00','#009e73','#cc79a7','#b8860b','#7b5ea7','#1b1f24'];
function fmt(v){if(v===null||v===undefined||isNaN(v))return '-';var a=Math.abs(v);
return a>=100?Math.round(v).toLocaleString('en-US'):a>=1?v.toFixed(2):v.toPrecision(3);}
function sizeText(b){return b>=1048576&&b%1048576===0?b/1048576+' MB':b>=1024&&b%1024===0?b/1024+' KB':b+' B';}
function esc(s){return String(s).replace(/[&<>"']/g,function(c){return '&#'+c.charCodeAt(0)+';';});}
function el(tag,cls,text){var e=document.createElement(tag);if(cls)e.className=cls;if(text!==undefined)e.textContent=text;return e;}
function base(legend){return {legend:'always',labelsDiv:legend,axisLabelFontSize:12,drawPoints:true,pointSize:3,highlightCircleSize:5,
strokeWidth:1.5,gridLineColor:dark?'#39414a':'#d1d9e0',axisLineColor:dark?'#9aa4ae':'#59636e',colors:palette,
axes:{y:{axisLabelWidth:64,axisLabelFormatter:function(v){return fmt(v);},valueFormatter:fmt}}};}
var charts=[];
// Printed, every chart is drawn again at the page's width, and back after.
// Not on the print media's change: a chart redrawn then prints blank.
function refit(){charts.forEach(function(g){g.resize();});}
window.addEventListener('beforeprint',refit);window.addEventListener('afterprint',refit);
function median(v){var s=v.slice().sort(function(a,b){return a-b;}),h=s.length>>1;return s.length%2?s[h]:(s[h-1]+s[h])/2;}
function historyChart(box,cfg){
var pick=el('div','pick'),plot=el('div','chart-plot'),legend=el('p','chart-legend');box.appendChild(pick);box.appendChild(plot);box.appendChild(legend);
var keys=['t','n','z','p'],names={t:'test',n:'threads',z:'size',p:'pass'},sel={},g=null,fig=null,pts=[];
function label(k,v){return k==='n'?v+(v===1?' thread':' threads'):k==='z'?(v<0?'-':sizeText(v)):k==='p'?(v?'pass '+v:'-'):String(v);}
keys.forEach(function(k){var seen={},opts=[];cfg.figs.forEach(function(f){if(!seen[f[k]]){seen[f[k]]=1;opts.push(f[k]);}});
if(opts.length<2&&k!=='t')return;var l=el('label','',names[k]+' '),s=el('select');opts.forEach(function(o){var e=el('option','',label(k,o));e.value=o;s.appendChild(e);});
s.addEventListener('change',function(){choose(k);});l.appendChild(s);pick.appendChild(l);sel[k]=s;});
function cur(k){return sel[k]?(k==='t'?sel[k].value:Number(sel[k].value)):undefined;}
function find(fixed){var best=null,score=-1;cfg.figs.forEach(function(f){var sc=0;
for(var i=0;i<keys.length;i++){var k=keys[i];if(!sel[k])continue;if(f[k]===cur(k))sc+=k===fixed?100:8>>i;else if(k===fixed)return;}
if(sc>score){score=sc;best=f;}});return best;}
function draw(f){fig=f;keys.forEach(function(k){if(sel[k])sel[k].value=f[k];});
var rows=[];pts=[];cfg.points.forEach(function(pt,i){var v=f.v[i];if(!v||!v.length)return;
rows.push([new Date(pt.s),[Math.min.apply(null,v),median(v),Math.max.apply(null,v)]]);pts.push({pt:pt,v:v});});
var o=base(legend);o.axes.x={pixelsPerLabel:55};o.labels=['date',cfg.name+' '+f.t];o.customBars=true;o.ylabel=f.u;
var idle=cfg.name+' '+f.t+', '+label('n',f.n)+(f.z>=0?', '+sizeText(f.z):'')+': '+rows.length+' points';
o.legendFormatter=function(d){var x=d.x,i=-1;if(x!==undefined&&x!==null)for(var k=0;k<rows.length;k++)if(rows[k][0].getTime()===x)i=k;
if(i<0)return esc(idle)+'<span class="hint">; hover one for its value</span>';var p=pts[i],r=rows[i][1],t=p.pt.s.replace('T',' ')+(p.pt.e&&p.pt.e!==p.pt.s?' to '+p.pt.e.replace('T',' '):'');
return esc(fmt(r[1])+' '+f.u+(p.v.length>1?' (median of '+p.v.length+' runs, '+fmt(r[0])+' to '+fmt(r[2])+')':'')+' on '+t+
(p.pt.h?' ('+p.pt.h+')':'')+', block'+(p.pt.b.length>1?'s ':' ')+p.pt.b.map(function(b){return '#'+b;}).join(' ')+
(p.pt.k?'; measured on a busy machine ('+p.pt.k+')':''));};
o.drawPointCallback=hollow;o.drawHighlightPointCallback=hollow;o.zoomCallback=function(){save();};
o.dateWindow=g&&g.isZoomed('x')?g.xAxisRange():rows.length===1?[rows[0][0].getTime()-864e5,rows[0][0].getTime()+864e5]:null;
if(g){g.updateOptions({file:rows,labels:o.labels,ylabel:o.ylabel,legendFormatter:o.legendFormatter,dateWindow:o.dateWindow});}else{g=new Dygraph(plot,rows,o);charts.push(g);}
if(cfg.events&&cfg.events.length){var ann=[];cfg.events.forEach(function(ev){var t=new Date(ev.s).getTime(),near=null;
rows.forEach(function(r){if(near===null||Math.abs(r[0].getTime()-t)<Math.abs(near-t))near=r[0].getTime();});
if(near!==null)ann.push({series:o.labels[1],x:near,shortText:'\u25B2',text:ev.text,cssClass:'event'});});g.setAnnotations(ann);}}
// A run measured on a busy machine is drawn hollow.
function hollow(gr,series,ctx,cx,cy,color,size,idx){var p=pts[idx];ctx.beginPath();ctx.arc(cx,cy,p&&p.pt.k?size+1:size,0,2*Math.PI);
if(p&&p.pt.k){ctx.fillStyle=dark?'#0d1117':'#ffffff';ctx.fill();ctx.lineWidth=1.5;ctx.strokeStyle=color;ctx.stroke();}else{ctx.fillStyle=color;ctx.fill();}}
// The figure and the zoom in the address: #ID:test:threads:size:pass[:from~to].
function save(){if(!fig)return;var h='#'+box.id+':'+keys.map(function(k){return fig[k];}).join(':');
if(g&&g.isZoomed('x')){var r=g.xAxisRange();h+=':'+Math.round(r[0])+'~'+Math.round(r[1]);}
history.replaceState(null,'',h);}
function choose(k){var f=find(k);if(!f)return;draw(f);save();}
var want=null,zoom=null;if(location.hash.indexOf('#'+box.id+':')===0){var parts=decodeURIComponent(location.hash).split(':');
cfg.figs.forEach(function(f){if(String(f.t)===parts[1]&&String(f.n)===parts[2]&&String(f.z)===parts[3]&&String(f.p)===parts[4])want=f;});
var w=parts[5]&&parts[5].split('~').map(Number);if(w&&w.length===2&&w[0]<w[1])zoom=w;}
draw(want||cfg.figs[cfg.d||0]);if(zoom)g.updateOptions({dateWindow:zoom});if(want)box.scrollIntoView();}
function curves(box,cfg){
var plot=el('div','chart-plot'),legend=el('p','chart-legend');box.appendChild(plot);box.appendChild(legend);
var rows=cfg.rows.map(function(r){return r.slice();}),xs=rows.map(function(r){return r[0];});
var o=base(legend);o.labels=cfg.labels;o.xlabel=cfg.xlabel;o.ylabel=cfg.ylabel;o.connectSeparatedPoints=true;
o.axes.x={logscale:!!cfg.logx,axisLabelFontSize:12,valueFormatter:function(v){return cfg.sizes?sizeText(v):String(v);},
ticker:function(min,max,px){var out=[],last=-1e9,pos=function(v){return (cfg.logx?(Math.log(v)-Math.log(min))/(Math.log(max)-Math.log(min)):(v-min)/(max-min))*px;};
xs.forEach(function(v){var at=pos(v);if(at-last>=56){out.push({v:v,label:cfg.sizes?sizeText(v):String(v)});last=at;}});
// The largest always has its tick; the one before gives way when close.
var top=xs[xs.length-1];if(out.length&&out[out.length-1].v!==top){if(pos(top)-pos(out[out.length-1].v)<56&&out.length>1)out.pop();out.push({v:top,label:cfg.sizes?sizeText(top):String(top)});}
return out;}};
// A little room beyond the first and last size, so their ticks are drawn.
if(xs.length>1){var lo=xs[0],hi=xs[xs.length-1];o.dateWindow=cfg.logx?[lo/Math.pow(hi/lo,0.03),hi*Math.pow(hi/lo,0.03)]:[lo-(hi-lo)*0.03,hi+(hi-lo)*0.03];}
o.axes.y.logscale=!!cfg.logy;if(cfg.yrange)o.valueRange=cfg.yrange;
o.legendFormatter=function(d){var hover=d.x!==undefined&&d.x!==null;
return (hover?esc((cfg.sizes?sizeText(d.x):d.x)+':'):'')+d.series.map(function(e){
return '<span class="swatch" style="background:'+e.color+'"></span>'+esc(e.label+(hover?' '+fmt(e.y)+' '+cfg.unit:''));}).join('')+
(hover?'':' <span class="muted hint">(hover a point for the values)</span>');};
var g=new Dygraph(plot,rows,o);charts.push(g);}
var cs=document.querySelectorAll('div[data-chart]');
for(var c=0;c<cs.length;c++){try{var cfg=JSON.parse(cs[c].getAttribute('data-chart'));
(cfg.kind==='history'?historyChart:curves)(cs[c],cfg);}catch(e){cs[c].appendChild(el('p','bad','This chart could not be drawn: '+e.message));}}
var wide=window.innerWidth;window.addEventListener('resize',function(){if(window.innerWidth===wide)return;wide=window.innerWidth;charts.forEach(function(g){g.resize();});});
})();
)JS";

}  // namespace benchlog
