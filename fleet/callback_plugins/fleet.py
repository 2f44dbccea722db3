# make fleet's screen output: Ansible's default output, except that a task
# that waits (retries until a condition holds) prints at most one progress
# line a minute per host, from the state the look printed, instead of a
# "FAILED - RETRYING" line per look.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = '''
    name: fleet
    type: stdout
    short_description: default output with quiet waiting
    description:
        - The default output; a retried task prints a progress line at most once a minute per host.
    extends_documentation_fragment:
      - default_callback
      - result_format_callback
'''

import time

from ansible.plugins.callback.default import CallbackModule as DefaultCallback


def progress_line(host, stdout):
    """'running SECONDS [WHAT]' from fleet-host state, as a line for people."""
    words = (stdout or '').split(None, 2)
    if len(words) >= 2 and words[0] == 'running' and words[1].isdigit():
        minutes = int(words[1]) // 60
        what = ': ' + words[2] if len(words) > 2 else ''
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

    def v2_runner_retry(self, result):
        host = result._host.get_name()
        now = time.monotonic()
        last = self._last_progress.get(host)
        if last is not None and now - last < self.INTERVAL:
            return
        self._last_progress[host] = now
        self._display.display(progress_line(host, result._result.get('stdout')))
