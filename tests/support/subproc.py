"""Run a Python snippet in a fresh interpreter that sees the same modules as the tests."""
import os
import subprocess
import sys


def run_python(code, env_update=None, drop=(), check=True, cwd=None):
    env = {k: v for k, v in os.environ.items() if k not in drop}
    env["PYTHONPATH"] = os.pathsep.join(p for p in sys.path if p)
    env.update(env_update or {})
    return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                          check=check, cwd=cwd)
