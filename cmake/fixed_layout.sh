#!/bin/sh
# Runs a build tool with its address space laid out the same every time and Qt's hash seed fixed:
# a tool whose output follows where things lie in its memory then writes the same bytes on every
# build. Where the system refuses to turn address randomisation off (some containers do), the
# tool runs as it is, and only the build's reproducibility is lost.
if setarch -R true 2>/dev/null; then
  exec env QT_HASH_SEED=0 setarch -R "$@"
fi
exec env QT_HASH_SEED=0 "$@"
