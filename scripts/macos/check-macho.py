#!/usr/bin/env python3
"""Checks in a Mach-O file what no tool here checks for us:

  check-macho.py signature FILE
      the file carries LC_CODE_SIGNATURE, an ad hoc signature whose
      CodeDirectory's page hashes (SHA-256) match every page up to its
      code limit, and whose code limit is where the signature starts;
  check-macho.py catalogues FILE CATALOGUE...
      each CATALOGUE (a JSON file) is inside FILE as a gzip stream that
      unpacks to exactly its bytes.

Exits 1, saying why, when a check fails.
"""
import hashlib
import struct
import sys
import zlib

LC_CODE_SIGNATURE = 0x1D
CSMAGIC_EMBEDDED_SIGNATURE = 0xFADE0CC0
CSMAGIC_CODEDIRECTORY = 0xFADE0C02
CS_ADHOC = 0x2
HASH_SHA256 = 2


def fail(why):
    print("check-macho: " + why, file=sys.stderr)
    sys.exit(1)


def load_commands(data):
    magic, _cpu, _sub, _type, ncmds, _size, _flags = struct.unpack_from("<7I", data, 0)
    if magic != 0xFEEDFACF:
        fail("not a 64-bit little-endian Mach-O file")
    offset = 32
    for _ in range(ncmds):
        cmd, size = struct.unpack_from("<2I", data, offset)
        yield cmd, offset, size
        offset += size


def signature(path):
    data = open(path, "rb").read()
    found = [(o, s) for cmd, o, s in load_commands(data) if cmd == LC_CODE_SIGNATURE]
    if not found:
        fail(path + " carries no LC_CODE_SIGNATURE: unsigned")
    dataoff, datasize = struct.unpack_from("<2I", data, found[0][0] + 8)
    if dataoff + datasize > len(data):
        fail("the signature lies past the end of the file")
    magic, _length, count = struct.unpack_from(">3I", data, dataoff)
    if magic != CSMAGIC_EMBEDDED_SIGNATURE:
        fail("the signature is no embedded signature (magic %#x)" % magic)
    directories = []
    for i in range(count):
        _slot, offset = struct.unpack_from(">2I", data, dataoff + 12 + 8 * i)
        if struct.unpack_from(">I", data, dataoff + offset)[0] == CSMAGIC_CODEDIRECTORY:
            directories.append(dataoff + offset)
    if not directories:
        fail("the signature holds no CodeDirectory")
    for cd in directories:
        (_magic, _length, _version, flags, hash_offset, _ident, _special, code_slots,
         code_limit, hash_size, hash_type, _platform, page_log) = struct.unpack_from(
            ">9I4B", data, cd)
        if not flags & CS_ADHOC:
            fail("the CodeDirectory is not ad hoc (flags %#x)" % flags)
        if hash_type != HASH_SHA256 or hash_size != 32:
            fail("the CodeDirectory hashes with type %d, not SHA-256" % hash_type)
        if code_limit != dataoff:
            fail("the code limit %d is not where the signature starts (%d)" % (code_limit, dataoff))
        page = 1 << page_log
        if code_slots != (code_limit + page - 1) // page:
            fail("%d page hashes for %d bytes" % (code_slots, code_limit))
        for i in range(code_slots):
            begin = i * page
            actual = hashlib.sha256(data[begin:min(begin + page, code_limit)]).digest()
            stored = data[cd + hash_offset + 32 * i:cd + hash_offset + 32 * (i + 1)]
            if actual != stored:
                fail("page %d (bytes %d to %d) does not match its hash" %
                     (i, begin, min(begin + page, code_limit)))
    print("%s: ad hoc signature, %d page hashes verified" % (path, code_slots))


def catalogues(path, wanted):
    data = open(path, "rb").read()
    unpacked = set()
    start = data.find(b"\x1f\x8b\x08")
    while start >= 0:
        stream = zlib.decompressobj(16 + zlib.MAX_WBITS)
        try:
            text = stream.decompress(data[start:])
            if stream.eof:
                unpacked.add(text)
        except zlib.error:
            pass
        start = data.find(b"\x1f\x8b\x08", start + 1)
    missing = [w for w in wanted if open(w, "rb").read() not in unpacked]
    if missing:
        fail("%s lacks the catalogues %s" % (path, ", ".join(missing)))
    print("%s: all %d catalogues inside" % (path, len(wanted)))


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "signature":
        signature(sys.argv[2])
    elif len(sys.argv) >= 4 and sys.argv[1] == "catalogues":
        catalogues(sys.argv[2], sys.argv[3:])
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


main()
