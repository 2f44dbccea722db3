# make fleet's record of each host: the play's hosts in FLEET_RUN_DIR/hosts
# (the first play's with hosts: a stop after Ctrl-C keeps them), the
# host's outcome as one line in FLEET_RUN_DIR/HOST, and the archive of its
# results as FLEET_RUN_DIR/HOST.tgz.  The outcome is the last "outcome: "
# line a task printed on the host (fleet/suite.yml), else why a task failed
# there ('failed at "TASK": ...') or why the host could not be reached; the
# archive is an "archive: " line (base64).  Written here, in the
# controller's own process, instead of by a task per host.
# FLEET_MODE (run, pull, collect, stop) tells a host lost while its run was
# watched ("unreachable during the run") from one never reached.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = '''
    name: fleet_record
    type: aggregate
    short_description: writes each host's outcome line and results archive
    description:
        - Writes the outcome of a host to FLEET_RUN_DIR/HOST and its packed results to FLEET_RUN_DIR/HOST.tgz.
    requirements:
        - FLEET_RUN_DIR in the environment
'''

import base64
import binascii
import os
import re

from ansible.plugins.callback import CallbackBase

# The names of fleet/suite.yml's tasks that the callbacks tell apart.
START_TASK = 'Copy the programs and start the suite'
WATCH_TASK = 'Wait for the suite and fetch its results'
KNOWN_HOST = re.compile(r'Warning: Permanently added [^\r\n]*? to the list of known hosts\.?')


def one_line(text):
    """text as one line, ending in a newline: its lines (also those written
    with a literal backslash-n) joined, less ssh's notes of new known hosts
    (ssh says why on its last line)."""
    text = KNOWN_HOST.sub('', str(text).replace('\\n', '\n'))
    lines = [l.strip() for l in text.splitlines()]
    return ' / '.join(l for l in lines if l).replace(': / ', ': ') + '\n'


def write_whole(path, data):
    """path written through a temporary file and a rename."""
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.rename(tmp, path)


def tagged(stdout, tag):
    """The text after the last line of stdout that starts with tag, or None."""
    found = None
    for line in (stdout or '').splitlines():
        if line.startswith(tag):
            found = line[len(tag):]
    return found


def failure(task, result, mode):
    """The outcome of a host where task failed without saying one."""
    msg = result.get('msg') or 'failed'
    if task == WATCH_TASK and mode == 'run' and 'expected time frame' in str(msg):
        return 'unreachable during the run: no answer (%s); COLLECT=1 later' % msg
    said = [l for l in result.get('stderr_lines') or [] if l.strip()][-1:]
    return 'failed at "%s": %s' % (task, ' / '.join([str(msg)] + said))


def unreachable(task, result, mode):
    why = one_line(result.get('msg') or 'no answer').strip()
    if task == WATCH_TASK and mode == 'run':
        return 'unreachable during the run: %s; COLLECT=1 later' % why
    return 'unreachable: %s' % why


def outcome_of(task, result, how, mode):
    """(outcome or None, archive bytes or None) of a task's final result on
    a host; how is ok, failed or unreachable."""
    if how == 'unreachable':
        return one_line(unreachable(task, result, mode)).strip(), None
    stdout = result.get('stdout', '')
    said = tagged(stdout, 'outcome: ')
    if said is None and how == 'failed':
        said = failure(task, result, mode)
    packed = tagged(stdout, 'archive: ')
    data = None
    if packed is not None:
        try:
            data = base64.b64decode(packed, validate=True)
        except (binascii.Error, ValueError):
            data = None
    return (None if said is None else one_line(said).strip()), data


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'fleet_record'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self._dir = os.environ.get('FLEET_RUN_DIR')
        self._mode = os.environ.get('FLEET_MODE', 'run')

    def v2_playbook_on_play_start(self, play):
        if not self._dir:
            return
        path = os.path.join(self._dir, 'hosts')
        if os.path.exists(path):
            return
        try:
            hosts = play.get_variable_manager()._inventory.get_hosts(play.hosts)
        except Exception:  # an Ansible without this look-up: tools/fleet makes do
            return
        if hosts:
            write_whole(path, ''.join(h.get_name() + '\n' for h in hosts).encode('utf-8'))

    def _path(self, result, suffix=''):
        name = result._host.get_name()
        # inventory names are the file names; nothing that leaves the folder
        if not self._dir or not name or '/' in name or name.startswith('.'):
            return None
        return os.path.join(self._dir, name + suffix)

    def _record(self, result, how):
        outcome, data = outcome_of(result._task.get_name(), result._result, how, self._mode)
        path = self._path(result)
        if outcome is not None and path:
            write_whole(path, (outcome + '\n').encode('utf-8'))
        if data is not None and path:
            write_whole(path + '.tgz', data)

    def v2_runner_on_ok(self, result):
        self._record(result, 'ok')

    def v2_runner_on_failed(self, result, ignore_errors=False):
        self._record(result, 'failed')

    def v2_runner_on_unreachable(self, result):
        self._record(result, 'unreachable')
