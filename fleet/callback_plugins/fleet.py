# make fleet's screen output.  By default a line per host: a heading when
# a step that runs on every host begins, the host's line when it drops out
# (unreachable, busy, failed: the reason), when it is started by a pull,
# when its run ends and is fetched, and, while it runs, a progress line at
# most once a minute; no line per task and host.  With FLEET_VERBOSE=1,
# Ansible's default output, except that a task that waits (retries until
# a condition holds) prints the same progress lines instead of a "FAILED -
# RETRYING" line per look.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = '''
    name: fleet
    type: stdout
    short_description: a line per host, or the default output with quiet waiting
    description:
        - A line per host (FLEET_VERBOSE=1, the default output); a retried task prints a progress line at most once a minute per host.
    extends_documentation_fragment:
      - default_callback
      - result_format_callback
'''

import importlib.util
import os
import time

from ansible.plugins.callback.default import CallbackModule as DefaultCallback


def _record_module():
    """fleet_record.py beside this file: the outcome of a result."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fleet_record.py')
    found = importlib.util.spec_from_file_location('fleet_record_outcome', path)
    module = importlib.util.module_from_spec(found)
    found.loader.exec_module(module)
    return module


record = _record_module()


def progress_line(host, stdout):
    """'running SECONDS [WHAT]' from fleet-host state, as a line for people."""
    words = (stdout or '').split(None, 2)
    if len(words) >= 2 and words[0] == 'running' and words[1].isdigit():
        minutes = int(words[1]) // 60
        what = ': ' + words[2].splitlines()[0] if len(words) > 2 else ''
        return '  %s: running for %d min%s' % (host, minutes, what)
    return '  %s: %s' % (host, (stdout or 'waiting').strip())


class CallbackModule(DefaultCallback):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'stdout'
    CALLBACK_NAME = 'fleet'
    INTERVAL = 60.0

    def __init__(self):
        super(CallbackModule, self).__init__()
        self._last_progress = {}
        self._verbose = os.environ.get('FLEET_VERBOSE') == '1'
        self._mode = os.environ.get('FLEET_MODE', 'run')
        self._headed = set()
        self._started = 0
        self._t0 = time.monotonic()

    def v2_runner_retry(self, result):
        host = result._host.get_name()
        now = time.monotonic()
        last = self._last_progress.get(host)
        if last is not None and now - last < self.INTERVAL:
            return
        self._last_progress[host] = now
        self._display.display(progress_line(host, result._result.get('stdout')))

    # The rest is the quiet output; FLEET_VERBOSE=1 keeps the default's.

    def _host_line(self, result, how):
        task = result._task.get_name()
        outcome, data = record.outcome_of(task, result._result, how, self._mode)
        if task == record.START_TASK and how == 'ok':
            self._started += 1
        if outcome is not None:
            self._display.display('  %s: %s%s' % (result._host.get_name(), outcome,
                                                  '; fetched' if data is not None else ''))
        elif how == 'ok' and result._result.get('changed'):
            self._display.display('  %s: %s: done' % (result._host.get_name(), task))

    def v2_playbook_on_task_start(self, task, is_conditional):
        if self._verbose:
            return super(CallbackModule, self).v2_playbook_on_task_start(task, is_conditional)
        # A heading for each step that runs on every host, once.
        name = task.get_name()
        if task.when or name in self._headed:
            return
        self._headed.add(name)
        since = 'at %.0f s' % (time.monotonic() - self._t0)
        if name == record.WATCH_TASK and self._started:
            since = '%d started, %s' % (self._started, since)
        self._display.display('== %s (%s)' % (name, since))

    def v2_runner_on_ok(self, result):
        if self._verbose:
            return super(CallbackModule, self).v2_runner_on_ok(result)
        self._host_line(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        if self._verbose:
            return super(CallbackModule, self).v2_runner_on_failed(result, ignore_errors)
        self._host_line(result, 'failed')

    def v2_runner_on_unreachable(self, result):
        if self._verbose:
            return super(CallbackModule, self).v2_runner_on_unreachable(result)
        self._host_line(result, 'unreachable')

    def v2_runner_on_skipped(self, result):
        if self._verbose:
            return super(CallbackModule, self).v2_runner_on_skipped(result)

    def v2_runner_on_start(self, host, task):
        if self._verbose:
            return super(CallbackModule, self).v2_runner_on_start(host, task)

    def v2_playbook_on_play_start(self, play):
        if self._verbose:
            return super(CallbackModule, self).v2_playbook_on_play_start(play)

    def v2_playbook_on_no_hosts_matched(self):
        if self._verbose:
            return super(CallbackModule, self).v2_playbook_on_no_hosts_matched()

    def v2_playbook_on_start(self, playbook):
        if self._verbose:
            return super(CallbackModule, self).v2_playbook_on_start(playbook)

    def v2_playbook_on_stats(self, stats):
        if self._verbose:
            return super(CallbackModule, self).v2_playbook_on_stats(stats)
