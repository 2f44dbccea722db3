# make fleet's record of each host: the play's hosts in FLEET_RUN_DIR/hosts
# (the first play's: a stop after Ctrl-C keeps them), the host's outcome
# (the fleet_outcome fact the playbook sets) as one line in
# FLEET_RUN_DIR/HOST, and the archive of its results (the "Pack the
# results" task's output, base64) as FLEET_RUN_DIR/HOST.tgz.  Written here, in the controller's own process,
# instead of by a task per host run on the controller.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

DOCUMENTATION = '''
    name: fleet_record
    type: aggregate
    short_description: writes each host's outcome line and results archive
    description:
        - Writes the fleet_outcome fact of a host to FLEET_RUN_DIR/HOST and the packed results to FLEET_RUN_DIR/HOST.tgz.
    requirements:
        - FLEET_RUN_DIR in the environment
'''

import base64
import binascii
import os

from ansible.plugins.callback import CallbackBase

PACK_TASK = 'Pack the results'


def one_line(text):
    """The outcome as one line: its lines joined, ending in a newline."""
    lines = [l.strip() for l in str(text).replace('\\n', '\n').splitlines()]
    return ' / '.join(l for l in lines if l) + '\n'


def write_whole(path, data):
    """path written through a temporary file and a rename."""
    tmp = path + '.tmp'
    with open(tmp, 'wb') as f:
        f.write(data)
        f.flush()
        os.fsync(f.fileno())
    os.rename(tmp, path)


class CallbackModule(CallbackBase):
    CALLBACK_VERSION = 2.0
    CALLBACK_TYPE = 'aggregate'
    CALLBACK_NAME = 'fleet_record'
    CALLBACK_NEEDS_ENABLED = True

    def __init__(self):
        super(CallbackModule, self).__init__()
        self._dir = os.environ.get('FLEET_RUN_DIR')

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
        write_whole(path, ''.join(h.get_name() + '\n' for h in hosts).encode('utf-8'))

    def _path(self, result, suffix=''):
        name = result._host.get_name()
        # inventory names are the file names; nothing that leaves the folder
        if not self._dir or not name or '/' in name or name.startswith('.'):
            return None
        return os.path.join(self._dir, name + suffix)

    def v2_runner_on_ok(self, result):
        facts = result._result.get('ansible_facts') or {}
        if 'fleet_outcome' in facts:
            path = self._path(result)
            if path:
                write_whole(path, one_line(facts['fleet_outcome']).encode('utf-8'))
        if result._task.get_name() == PACK_TASK:
            path = self._path(result, '.tgz')
            if path:
                try:
                    data = base64.b64decode(result._result.get('stdout', ''), validate=True)
                except (binascii.Error, ValueError):
                    return
                write_whole(path, data)
