"""The library search paths written into an ELF64 binary, read from its dynamic segment."""
import struct

PT_LOAD, PT_DYNAMIC = 1, 2
DT_NULL, DT_STRTAB, DT_RPATH, DT_RUNPATH = 0, 5, 15, 29


def search_paths(path):
    """{"RUNPATH": value, "RPATH": value} for the entries the binary at path holds (none: {})."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"\x7fELF" or data[4] != 2:
        raise ValueError(f"{path}: not an ELF64 file")
    end = "<" if data[5] == 1 else ">"
    phoff, = struct.unpack_from(end + "Q", data, 32)
    phentsize, phnum = struct.unpack_from(end + "HH", data, 54)
    segments = [struct.unpack_from(end + "IIQQQQQQ", data, phoff + i * phentsize)
                for i in range(phnum)]
    loads = [(vaddr, offset, filesz) for kind, _, offset, vaddr, _, filesz, _, _ in segments
             if kind == PT_LOAD]
    dynamic = [(offset, filesz) for kind, _, offset, _, _, filesz, _, _ in segments
               if kind == PT_DYNAMIC]
    if not dynamic:
        return {}
    offset, size = dynamic[0]
    entries = {}
    for at in range(offset, offset + size, 16):
        tag, value = struct.unpack_from(end + "qQ", data, at)
        if tag == DT_NULL:
            break
        entries.setdefault(tag, value)
    # DT_STRTAB holds an address: the file offset is that of the loaded segment holding it
    strtab, = (offset + entries[DT_STRTAB] - vaddr for vaddr, offset, filesz in loads
               if vaddr <= entries[DT_STRTAB] < vaddr + filesz)
    found = {}
    for name, tag in (("RUNPATH", DT_RUNPATH), ("RPATH", DT_RPATH)):
        if tag in entries:
            start = strtab + entries[tag]
            found[name] = data[start:data.index(b"\0", start)].decode()
    return found
