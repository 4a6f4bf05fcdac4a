#!/bin/sh
# Stands in for ssh and a vorn --serve-port of another wire version (99, vorn 0.9): answers the
# handshake with its own version and nothing else.
head -c 4 > /dev/null
printf '\030\000\000\000\200\000\000\000\000\000\000\000\000\143\000\000\000\003\000\000\0000.9\000\000\000\000'
