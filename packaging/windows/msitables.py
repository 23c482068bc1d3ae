"""An installer's tables as msitools' msiinfo exports them, for the scripts
that finish and check the installer and for its tests."""

import os
import subprocess
import tempfile


def table(msi, name):
    """The rows of a table as dictionaries (msiinfo export writes a table's
    binary streams into the folder where it runs: a scratch one)."""
    with tempfile.TemporaryDirectory() as scratch:
        out = subprocess.run(['msiinfo', 'export', os.path.abspath(msi), name], capture_output=True, text=True,
                             check=True, cwd=scratch).stdout
    lines = out.split('\r\n') if '\r\n' in out else out.split('\n')
    columns = lines[0].split('\t')
    return [dict(zip(columns, line.split('\t'))) for line in lines[3:] if line]


def tables(msi):
    """The names of the tables the installer has."""
    out = subprocess.run(['msiinfo', 'tables', msi], capture_output=True, text=True, check=True).stdout
    return set(out.split())
