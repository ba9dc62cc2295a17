"""zlib's CRC-32 (the ZIP checksum) of standard input, in decimal."""
import sys
import zlib

print(zlib.crc32(sys.stdin.buffer.read()))
