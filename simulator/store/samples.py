"""Contents of the sample machine: volumes, the QERNCFG folder and every kind of system-state saveset.

File names under C:\\Windows are invented on purpose: in a Wine sandbox drive C: is Wine's own system
drive, and a restore must never overwrite a file that Wine ships.
"""

import datetime
import hashlib

from nwstore import Obj, Saveset
import disrec

HIVES = ["SYSTEM", "SOFTWARE", "SAM", "SECURITY", "DEFAULT"]
REPAIR = "\\Windows\\repair\\Backup\\BootableSystemState\\Registry\\"


def content(seed, size):
    """Deterministic bytes of the given size, different for every seed."""
    out = bytearray()
    block = seed.encode("utf-8")
    while len(out) < size:
        block = hashlib.sha256(block).digest()
        out += block
    return bytes(out[:size])


def text(*lines):
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


class Builder:
    """Collects the savesets of one client; hands out SSIDs in order."""

    def __init__(self, store, client):
        self.store = store
        self.client = client
        self.next_ssid = 4200001001

    def saveset(self, name, when, kind="filesystem", **kw):
        s = Saveset(self.next_ssid, self.client, name, when, kind=kind, **kw)
        self.next_ssid += 1
        self.store.savesets.append(s)
        return s


def add_tree(saveset, when, entries, password=""):
    """entries: paths (folders end in "\\") or (path, bytes[, attrs]) tuples. Parents come first."""
    for e in entries:
        if isinstance(e, str):
            saveset.objects.append(Obj("d", e, when, attrs="D"))
        else:
            attrs = e[2] if len(e) > 2 else "A"
            saveset.objects.append(Obj("f", e[0], when, attrs=attrs, password=password, data=e[1]))


def qerncfg(letter, opts, generation):
    cfg = letter + ":\\QERNCFG\\"
    items = [cfg, (cfg + "disrec.ini", disrec.render(opts).encode("utf-8")),
             (cfg + "NWInfo", b"regf" + content("nwinfo" + opts["client"], 4092)),
             (cfg + "NWCert", text("-----BEGIN CERTIFICATE-----", "U0lNVUxBVEVELUNFUlQ=",
                                   "-----END CERTIFICATE-----")),
             (cfg + "NWPKey", text("-----BEGIN PRIVATE KEY-----", "U0lNVUxBVEVELUtFWQ==",
                                   "-----END PRIVATE KEY-----")),
             cfg + "BOOT\\", cfg + "BOOT\\Boot\\",
             (cfg + "BOOT\\Boot\\nwsim-bootcfg.dat", content("bootcfg%d" % generation, 8192)),
             (cfg + "BOOT\\nwsim-bootsect.dat", content("bootsect", 512)),
             cfg + "SYSTEM\\", (cfg + "SYSTEM\\nwsim-sysboot.dat", content("sysboot", 1024))]
    return items


def on_letter(letter, entries):
    """The entries with their drive "C:" moved to another letter."""
    def move(path):
        return letter + path[1:] if path[:2] == "C:" else path
    return [move(e) if isinstance(e, str) else (move(e[0]),) + tuple(e[1:]) for e in entries]


def windows_volume(b, when, generation, opts, with_config=True, password=""):
    """The Windows volume (C:\\ unless opts names another letter) with a Windows folder, program
    files, user files and (usually) the QERNCFG folder."""
    letter = opts.get("windows_letter") or "C"
    s = b.saveset(letter + ":\\", when)
    entries = ["C:\\", "C:\\Windows\\", "C:\\Windows\\System32\\",
               ("C:\\Windows\\nwsim-setup.log", text("Setup completed", "generation %d" % generation)),
               ("C:\\Windows\\System32\\nwsim-policy.dat", content("policy", 20000), "AR"),
               "C:\\Program Files\\", "C:\\Program Files\\Sample App\\",
               ("C:\\Program Files\\Sample App\\sample app.cfg", text("[Main]", "Level=%d" % generation)),
               ("C:\\Program Files\\Sample App\\engine.bin", content("engine%d" % generation, 300000)),
               "C:\\Users\\", "C:\\Users\\Public\\", "C:\\Users\\Public\\Documents\\",
               ("C:\\Users\\Public\\Documents\\notes, draft.txt", text("notes of backup %d" % generation)),
               ("C:\\Users\\Public\\Documents\\hidden.dat", content("hidden", 100), "AH")]
    if generation > 1:
        entries.append(("C:\\Users\\Public\\Documents\\added later.txt", text("only in backup 2")))
    if with_config:
        entries += qerncfg("C", opts, generation)
    add_tree(s, when, on_letter(letter, entries))
    if password:
        add_tree(s, when, on_letter(letter, ["C:\\Users\\Public\\Documents\\private\\",
                                             ("C:\\Users\\Public\\Documents\\private\\salary.txt",
                                              text("protected"))]),
                 password=password)
    return s


def data_volume(b, when, generation, password=""):
    s = b.saveset("D:\\", when)
    add_tree(s, when, ["D:\\", "D:\\Data\\",
                       ("D:\\Data\\report.txt", text("report of backup %d" % generation)),
                       ("D:\\Data\\empty.txt", b""),
                       ("D:\\Data\\archive.bin", content("archive", 65536 * 3 + 17), "AR")])
    if password:
        add_tree(s, when, ["D:\\Secret\\", ("D:\\Secret\\plan.txt", text("secret plan"))], password=password)
    m = b.saveset("D:\\Data\\Mount 1", when, root="D:\\Data\\Mount 1")
    add_tree(m, when, ["D:\\Data\\Mount 1\\", ("D:\\Data\\Mount 1\\inside mount.txt",
                                               text("mounted %d" % generation))])
    return s


# Names that were one file at backup time; one list per file. The second holds a name of the kind
# that a link repair must never recreate.
HARD_LINK_GROUPS = [["D:\\Links\\original.txt", "D:\\Links\\second name.txt", "D:\\Links\\deeper\\third name.txt"],
                    ["D:\\Links\\pending.dat", "D:\\Temp\\PendingDeletes\\$$DeleteMe.pending.dat.0001"]]


def hard_links(saveset, when, generation):
    """Adds the hard-linked names to the data volume's saveset (each name an object with the same
    data, as a backup lists them); returns the groups."""
    add_tree(saveset, when, ["D:\\Links\\", "D:\\Links\\deeper\\", "D:\\Temp\\", "D:\\Temp\\PendingDeletes\\"])
    for i, group in enumerate(HARD_LINK_GROUPS):
        data = text("one file under %d names, backup %d" % (len(group), generation), "group %d" % i)
        add_tree(saveset, when, [(name, data) for name in group])
    return HARD_LINK_GROUPS


def long_path(saveset, when, generation, length):
    """A file on D: whose path is `length` characters long (200 or more), below folders of 180
    characters that start with a letter outside every single-byte code page, and a file beside it."""
    top = "D:\\Long\\"
    folders = [top]
    path = top
    i = 0
    while length - len(path) > 200:
        path += ("\u03a9 level %02d " % i + "x" * 200)[:180] + "\\"
        folders.append(path)
        i += 1
    name = ("long file " + "n" * 200)[:length - len(path) - 4] + ".txt"
    add_tree(saveset, when, folders + [(path + name, text("a file far down, backup %d" % generation, "long")),
                                       (top + "beside.txt", text("beside the long path", "long"))])


def efi_volume(b, when):
    s = b.saveset("S:\\", when)
    add_tree(s, when, ["S:\\", "S:\\EFI\\", "S:\\EFI\\Boot\\",
                       ("S:\\EFI\\Boot\\nwsim-loader.efi", content("loader", 4096), "AHS")])
    return s


def vss_savesets(b, when, letter="C"):
    """Every VSS writer saveset, including the ones the restore skips."""
    root = letter + ":"
    boot = b.saveset("VSS SYSTEM BOOT:\\", when, kind="writer", direct=REPAIR)
    add_tree(boot, when, [root + "\\Windows\\", root + "\\Windows\\repair\\", root + "\\Windows\\repair\\Backup\\",
                          root + "\\Windows\\repair\\Backup\\BootableSystemState\\", root + REPAIR]
             + [(root + REPAIR + h, content("hive" + h, 32768 + 4096 * i)) for i, h in enumerate(HIVES)]
             + [(root + REPAIR + "SYSTEM.LOG", content("hivelog", 1024)),
                root + "\\Windows\\System32\\",
                (root + "\\Windows\\System32\\nwsim-bootstate.dat", content("bootstate", 5000))])
    fileset = b.saveset("VSS SYSTEM FILESET:\\", when, kind="writer")
    add_tree(fileset, when, ["%SystemDrive%\\boot_restored-1\\",
                             ("%SystemDrive%\\boot_restored-1\\bootmgr", content("bootmgr", 4000)),
                             ("%SystemDrive%\\boot_restored-1\\BCD", content("bcd", 8192)),
                             "%SystemDrive%\\boot_restored-1\\en-US\\",
                             ("%SystemDrive%\\boot_restored-1\\en-US\\bootmgr.mui", content("mui", 900)),
                             root + "\\Windows\\", root + "\\Windows\\System32\\",
                             root + "\\Windows\\System32\\drivers\\",
                             (root + "\\Windows\\System32\\drivers\\nwsim-disk.sys", content("disk", 7000))])
    for name, seed in (("VSS SYSTEM SERVICES:\\", "services"), ("VSS OTHER:\\", "other"),
                       ("VSS USER DATA:\\", "userdata"), ("VSS ASR DISK:\\", "asrdisk"),
                       ("WINDOWS ROLES AND FEATURES:\\", "roles")):
        s = b.saveset(name, when, kind="writer")
        add_tree(s, when, [root + "\\Windows\\", root + "\\Windows\\System32\\",
                           (root + "\\Windows\\System32\\nwsim-%s.dat" % seed, content(seed, 3000))])


def legacy_savesets(b, when, letter="C"):
    root = letter + ":"
    cfg = root + "\\Windows\\System32\\config\\"
    state = b.saveset("SYSTEM STATE:\\", when, kind="legacy")
    add_tree(state, when, [root + "\\Windows\\", root + "\\Windows\\System32\\", cfg]
             + [(cfg + h + "_NSR", content("legacy" + h, 16384)) for h in HIVES])
    files = b.saveset("SYSTEM FILES:\\", when, kind="legacy")
    add_tree(files, when, [root + "\\Windows\\", root + "\\Windows\\System32\\",
                           (root + "\\Windows\\System32\\nwsim-sysfile.dll.bak", content("sysfile", 6000))])
    db = b.saveset("SYSTEM DB:\\", when, kind="legacy")
    add_tree(db, when, [root + "\\Windows\\", root + "\\Windows\\nwsim-db\\",
                        (root + "\\Windows\\nwsim-db\\catalog.edb", content("catalog", 12000))])
    asr = b.saveset("ASR:\\", when, kind="legacy")
    add_tree(asr, when, [root + "\\Windows\\", (root + "\\Windows\\nwsim-asr.sif", text("[ASR]"))])
    sp = b.saveset("SHAREPOINT :\\", when, kind="legacy")
    add_tree(sp, when, [root + "\\Windows\\", (root + "\\Windows\\nwsim-sharepoint.dat", content("sp", 2000))])


def nmm_savesets(b, when, letter="C"):
    root = letter + ":\\NMM Data\\"
    for name, seed in (("APPLICATIONS:\\Microsoft SQL Server, Default Instance", "sql"),
                       ("SYSTEM COMPONENTS:\\ ", "components"), ("VSS:/", "vss")):
        s = b.saveset(name, when, kind="nmm", root=letter + ":\\", browse=False, clones=["nwsrv.001.RO"])
        add_tree(s, when, [root, (root + "nmm-%s.dat" % seed, content("nmm" + seed, 4000))])


def dr_savesets(b, when):
    marker = b.saveset("DISASTER_RECOVERY:\\", when, kind="dr")
    for name, root in (("OSSR_C", "C:\\"), ("OSSR_D_", "D:\\")):
        s = b.saveset(name, when, kind="dr", root=root, browse=False, clones=["nwsrv.001.RO"])
        add_tree(s, when, [root + "Recovery Data\\",
                           (root + "Recovery Data\\%s.dat" % name, content(name, 5000))])
    return marker


def at(day, hour=22, minute=0):
    return datetime.datetime(2021, 3, day, hour, minute, 0)


def added_saveset(b, when, name, letter="C"):
    """One more saveset of the given name, for listings that need an odd one: a name of the form
    "D:\\..." is a filespace of that folder; any other name a system-state-like saveset of one file."""
    if len(name) > 2 and name[1] == ":" and name[2] == "\\":
        root = name if name.endswith("\\") else name + "\\"
        s = b.saveset(name, when, root=name)
        add_tree(s, when, [root, (root + "nwsim-added.dat", content("added" + name, 2048))])
        return s
    kind = "writer" if name.upper().startswith("VSS ") else "legacy"
    s = b.saveset(name, when, kind=kind)
    folder = letter + ":\\Windows\\nwsim-added-%d\\" % s.ssid
    add_tree(s, when, [letter + ":\\Windows\\", folder, (folder + "nwsim-added.dat", content("added" + name, 2048))])
    return s


BULK_PER_FOLDER = 1000
# Names with blanks and letters outside ASCII, in turn.
BULK_NAMES = ["file %06d.txt", "Grüße an Ærø %06d.dat", "résumé café %06d.doc", "Ωmega ßeta %06d.bin"]
HUGE_SIZE = (4 << 30) + (1 << 20)  # over 4 GiB: sizes must be counted in 64 bits


def bulk_objects(letter, when, count, huge):
    """The objects of a big filespace, generated as they are written: count small files in
    folders of 1000, huge sparse files over 4 GiB, and a deep chain of folders whose paths pass
    260 characters."""
    root = letter + ":\\"
    yield Obj("d", root, when, attrs="D")
    yield Obj("d", root + "Bulk\\", when, attrs="D")
    for i in range(count):
        if i % BULK_PER_FOLDER == 0:
            folder = root + "Bulk\\set %04d\\" % (i // BULK_PER_FOLDER)
            yield Obj("d", folder, when, attrs="D")
        size = (i * 7919) % 4097 if i % 10 else 0
        data = (b"%d " % i * (size // 2 + 1))[:size]
        yield Obj("f", folder + BULK_NAMES[i % len(BULK_NAMES)] % i, when, data=data)
    if huge:
        yield Obj("d", root + "Bulk\\huge\\", when, attrs="D")
    for i in range(huge):
        head = text("huge file %d" % i)
        yield Obj("f", root + "Bulk\\huge\\huge file %d.bin" % i, when, data=head, sparse_size=HUGE_SIZE + i)
    folder = root + "Deep\\"
    yield Obj("d", folder, when, attrs="D")
    for level in range(1, 13):
        folder += "level %02d of a deep tree, Ünïcødé\\" % level
        yield Obj("d", folder, when, attrs="D")
    yield Obj("f", folder + "deep file.txt", when, data=text("at the bottom of %d characters" % len(folder)))
    yield Obj("f", root + "Deep\\" + "a very long file name " * 9 + "end.txt", when, data=text("long name"))


def bulk_saveset(b, when, letter, count, huge):
    s = b.saveset(letter + ":\\", when)
    s.objects = lambda: bulk_objects(letter, when, count, huge)
    return s
