"""Runs one command inside a fresh real X session (Xvfb, openbox, the accessibility bus):
    run_in_x.py [NAME=VALUE ...] -- COMMAND [ARGS ...]
The assignments are added to the command's environment. Exits with the command's status, or
77 (skipped) when Xvfb cannot start."""

import subprocess
import sys

from x_session import XSession


def main():
    argv = sys.argv[1:]
    if "--" not in argv:
        print(__doc__, file=sys.stderr)
        return 2
    split = argv.index("--")
    assignments, command = argv[:split], argv[split + 1:]
    with XSession() as x:
        env = dict(x.env)
        for assignment in assignments:
            name, _, value = assignment.partition("=")
            env[name] = value
        return subprocess.run(command, env=env).returncode


if __name__ == "__main__":
    sys.exit(main())
