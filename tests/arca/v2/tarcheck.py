"""Lists a tar archive with python's tarfile ("name<TAB>size" per file) and extracts it."""
import sys
import tarfile

archive, target = sys.argv[1], sys.argv[2]
with tarfile.open(archive, "r:") as tar:
    members = tar.getmembers()
    for m in members:
        if m.isfile():
            sys.stdout.buffer.write(m.name.encode("utf-8", "surrogateescape") + b"\t" + str(m.size).encode() + b"\n")
    tar.extractall(target, members=[m for m in members if m.isfile()])
