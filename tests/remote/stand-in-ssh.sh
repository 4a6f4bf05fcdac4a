#!/bin/sh
# A stand-in for ssh for the tests of ssh: ports: DIR -T HOST COMMAND... runs COMMAND on this
# machine through a shell, as sshd runs it, with DIR (the build) first on PATH.
dir=$1
shift
[ "$1" = "-T" ] || { echo "stand-in-ssh: -T expected" >&2; exit 255; }
shift 2
PATH=$dir:$PATH exec sh -c "$*"
