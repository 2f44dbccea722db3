# One shell command on the host over the task's connection, with its
# standard input from a controller file or a string: no Python module,
# no temporary files on the host and one SSH round trip, where
# ansible.builtin.command costs a Python start on the host and copy or
# unarchive several round trips.  make fleet's commands on the hosts all
# go through it (fleet/suite.yml).
#   argv           the command's words (each quoted for /bin/sh)
#   env            a mapping of environment variables for it
#   stdin          text for its standard input, or
#   stdin_file     a controller file for it (bytes, read here)
#   reconnect_for  seconds: a connection that fails is tried again (every
#                  few seconds, a fresh connection each time) for this long
#                  before the host counts as unreachable (default 0)
# Returns rc, stdout, stderr and their lines; failed when rc is not 0.
from __future__ import absolute_import, division, print_function
__metaclass__ = type

import shlex
import time

from ansible.errors import AnsibleActionFail, AnsibleConnectionFailure
from ansible.module_utils.common.text.converters import to_bytes
from ansible.plugins.action import ActionBase


class ActionModule(ActionBase):
    TRANSFERS_FILES = False
    _VALID_ARGS = frozenset(('argv', 'env', 'stdin', 'stdin_file', 'reconnect_for'))

    def run(self, tmp=None, task_vars=None):
        result = super(ActionModule, self).run(tmp, task_vars)
        args = self._task.args
        argv = args.get('argv')
        if not isinstance(argv, list) or not argv:
            raise AnsibleActionFail('fleet_sh needs argv, a list of words')
        env = args.get('env') or {}
        if not isinstance(env, dict):
            raise AnsibleActionFail('fleet_sh: env is a mapping of names to values')
        if env:
            argv = ['env'] + ['%s=%s' % (k, v) for k, v in sorted(env.items())] + argv
        data = None
        if args.get('stdin_file'):
            with open(args['stdin_file'], 'rb') as f:
                data = f.read()
        elif args.get('stdin') is not None:
            data = to_bytes(args['stdin'])
        cmd = ' '.join(shlex.quote(str(w)) for w in argv)
        grace = float(args.get('reconnect_for') or 0)
        first_failure = None
        while True:
            try:
                # not sudoable: no terminal (-tt), so standard error stays apart
                got = self._low_level_execute_command(cmd, sudoable=False, in_data=data)
                break
            except AnsibleConnectionFailure:
                now = time.monotonic()
                first_failure = first_failure or now
                if now - first_failure >= grace:
                    raise
                time.sleep(min(5.0, grace - (now - first_failure)))
                self._connection.close()
        result.update(got)
        result['changed'] = False
        if got.get('rc') != 0:
            result['failed'] = True
            result['msg'] = 'non-zero return code'
        return result
