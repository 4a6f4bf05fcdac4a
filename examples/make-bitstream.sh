#!/bin/sh
# Writes a synthetic XCV300 bitstream (.bit) for the demo: the header fields, then 218976
# configuration bytes as the design tools store them (bit-reversed for the byte-wide port):
# leading FF bytes, the synchronisation word, and a design of zeros.
# Usage: sh make-bitstream.sh NAME.bit
set -e
out=${1:-demo.bit}
{
  printf '\000\011\017\360\017\360\017\360\017\360\000\000\001'
  printf 'a\000\011demo.ncd\000'
  printf 'b\000\012v300pq240\000'
  printf 'c\000\0132026/12/18\000'
  printf 'd\000\01112:00:00\000'
  # e: 4-byte big-endian length 218976 = 0x00035760
  printf 'e\000\003\127\140'
  head -c 32 /dev/zero | tr '\000' '\377'
  printf '\252\231\125\146'
  head -c 218940 /dev/zero
} > "$out"
