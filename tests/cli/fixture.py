"""Files of a case module's fixture folder, and the commands that make them.

Each case module keeps its fixtures in a folder of its own (DIR) under the
fixture root; these helpers read and write the files there by their names
below DIR ("tree/a.txt" works on every system) and run the commands that
build them, failing loudly when one does not succeed.
"""
import os


class Fixture:
    def __init__(self, folder):
        self.folder = folder

    def path(self, root, name):
        return os.path.join(root, self.folder, *name.split("/"))

    def read(self, root, name):
        with open(self.path(root, name), "rb") as f:
            return f.read()

    def write(self, root, name, data):
        """Writes bytes (or a str, as UTF-8), making folders on the way."""
        path = self.path(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)


def run_fixture_command(runner, root, args, stdin=b"", binary_out=False):
    """Runs a command that makes a fixture; its standard output (as written
    with binary_out, else with CR LF read as LF)."""
    code, out, err = runner.run(args, root, stdin, binary_out=binary_out)
    if code != 0:
        raise RuntimeError("fixture command %r failed (%d): %s" % (args, code, err.decode()))
    return out
