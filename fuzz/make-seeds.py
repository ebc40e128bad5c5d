#!/usr/bin/env python3
"""Makes the seed corpus of every fuzz target: make-seeds.py OUTPUT [TARGET...].

Each target's seeds go to OUTPUT/<target>/, one file per seed, made here from Python's own
writers (plistlib, json, zipfile, zlib, the imaging module) so that no binary sample is kept in
the tree. A new target adds one function to SEEDS below (a list of bytes per target).
"""

import datetime
import io
import json
import os
import plistlib
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

# ---- property lists -------------------------------------------------------------------------

SAMPLE_VALUES = [
    {},
    [],
    {"name": "Aurora", "count": 3, "ratio": 2.5, "enabled": True, "off": False},
    {"nested": {"array": [1, "two", [3.5, {"deep": True}], {}]}, "empty": {}},
    {"text": "héllo wörld ✓ 😀", "key with spaces": "", "tab\tnew\nline": "x"},
    {"data": b"\x00\x01\x02\xff" * 8, "date": datetime.datetime(2024, 5, 17, 12, 30, 45)},
    {"big": 2**62, "negative": -(2**40), "small": -1, "real": -1e-300, "huge": 1e300},
    [list(range(20)), ["same"] * 10, [{"a": 1}] * 3],
    # Shaped like the IPC envelope and the wallpaper store index.
    {"k": "q", "i": 7, "n": 0, "b": {"method": "play", "arguments": ["a", 1]}},
    {
        "Displays": {f"DISPLAY-{d}": {"Type": "individual", "Desktop": {"Content": {"Choices": [{"Provider": "p", "Configuration": plistlib.dumps({"assetID": f"AERIAL-{d}"}, fmt=plistlib.FMT_BINARY)}]}}} for d in range(3)},
        "Spaces": {f"SPACE-{s}": {"Default": {"Type": "linked"}} for s in range(3)},
    },
]


def plist_binary():
    seeds = [plistlib.dumps(v, fmt=plistlib.FMT_BINARY) for v in SAMPLE_VALUES]
    seeds.append(plistlib.dumps({"é": 1, "ß": "ü"}, fmt=plistlib.FMT_BINARY))
    return seeds


def plist_xml():
    seeds = [plistlib.dumps(v, fmt=plistlib.FMT_XML) for v in SAMPLE_VALUES]
    seeds.append(b'<?xml version="1.0"?><plist version="1.0"><array><!-- c --><true/><![CDATA[x]]></array></plist>')
    return seeds


# ---- JSON -----------------------------------------------------------------------------------

JSON_VALUES = [
    None, True, 0, -1, 1.5, 1e21, "text", [], {}, [1, [2, [3, [4]]]],
    {"a": 1, "b": [True, False, None], "c": {"d": "é\u0000\u001f\"\\/"}},
    {"schemaVersion": 1, "type": "threejs", "runtimeABI": 1, "entry": "main.js", "assets": ["tex/a.png"]},
    [{"id": i, "name": f"item {i}", "score": i / 7} for i in range(10)],
]


def json_seeds():
    seeds = [json.dumps(v).encode() for v in JSON_VALUES]
    seeds += [json.dumps(v, indent=2, ensure_ascii=False).encode() for v in JSON_VALUES[-3:]]
    seeds += [b'"\\ud83d\\ude00"', b"[1e400]", b'{"a":1,"a":2}']
    return seeds


# ---- URLs -----------------------------------------------------------------------------------

def url():
    return [s.encode() for s in [
        "https://user:pass@example.com:8443/a/b%20c.png?q=1&x=%26&flag#frag",
        "file:///Users/me/Library/Wallpapers/Aurora.fepkg/",
        "file://localhost/tmp/a.b/c%2Ed",
        "m:e%2em",
        "marivolt://open?id=com.example.scene&version=3",
        "http://[::1]:80/",
        "https://h/x%C3%A9.tar.gz//",
        "data:text/plain,hello",
        "x:",
        "a://",
        "https://h?",
        "https://h/%zz",
    ]]


# ---- records --------------------------------------------------------------------------------

def record_archive():
    def record(fields, **extra):
        root = {
            "$archive": "platform.cloud.record",
            "version": 1,
            "recordType": "Marivolt",
            "recordID": {"name": "record-1", "zone": "_defaultZone", "owner": "__defaultOwner__"},
            "changedKeys": sorted(fields)[:2],
            "fields": fields,
        }
        root.update(extra)
        return plistlib.dumps(root, fmt=plistlib.FMT_BINARY)

    reference = {"reference": {"name": "other", "zone": "_defaultZone", "owner": "__defaultOwner__"}, "action": 1}
    return [
        record({}),
        record({"title": "Aurora é", "count": 12, "ratio": 1.75, "bytes": b"\x00\xff"}),
        record({"negative": {"int": "-42"}, "when": {"date": 757382400.5}, "image": {"asset": "/tmp/a.png"}}),
        record({"author": reference, "authors": [reference, reference], "tags": ["a", "b", "c"], "empty": []}),
        record({"numbers": [1, 2, 3], "reals": [0.5, 1.5]}, creationDate=1.0, modificationDate=2.0,
               recordChangeTag="tag-1",
               creatorUserRecordID={"name": "_user", "zone": "_defaultZone", "owner": "__defaultOwner__"}),
        plistlib.dumps({"not": "a record"}, fmt=plistlib.FMT_BINARY),
    ]


def predicate():
    return [s.encode() for s in [
        "TRUEPREDICATE",
        "title == 'Aurora'",
        "ANY tokens BEGINSWITH %@",
        "categoryIdentifier == %@ AND aspectRatio > 1.5",
        "(colors CONTAINS 'red' OR keywords CONTAINS %@) && !(appVersion == '')",
        "NOT title IN {'a', 'b', 3, 2.5}",
        "%K != nil",
        "runtimeABI <= %d OR runtimeABI >= %lld",
        "recordID == %@ || author == %@",
        "creationDate < %@ AND modificationDate >= 1e9",
        "'x' IN tags",
        "title BEGINSWITH \"quo\\\"te\"",
        "FALSEPREDICATE OR ((((title == nil))))",
    ]]


# ---- the record server ----------------------------------------------------------------------

CLOUD_CURSOR_KEY = b"fuzz-cursor-key-0123456789abcdef"  # the key of fuzz/targets/cloud_server_request.cpp


def cloud_record(name, **fields):
    return {"recordType": "Marivolt", "recordID": {"recordName": name}, "fields": fields,
            "changedKeys": sorted(fields)}


def cloud_cursor(payload):
    import base64
    import hmac
    import hashlib
    text = json.dumps(payload, separators=(",", ":")).encode()
    tag = hmac.new(CLOUD_CURSOR_KEY, text, hashlib.sha256).digest()
    encode = lambda data: base64.urlsafe_b64encode(data).rstrip(b"=").decode()
    return encode(text) + "." + encode(tag)


def cloud_server_request():
    string = lambda text: {"type": "string", "value": text}
    values = {
        "title": string("Aurora"), "count": {"type": "int64", "value": -9007199254740993},
        "ratio": {"type": "real", "value": 2.5}, "thumb": {"type": "bytes", "value": "AAEC/w=="},
        "date": {"type": "date", "value": 123456.75},
        "author": {"type": "reference", "value": {"recordName": "_u", "action": "deleteSelf"}},
        "tags": {"type": "list", "value": [string("a"), string("b")]},
        "other": {"type": "reference", "value": {"recordName": "x", "zone": {"zoneName": "z", "ownerName": "o"}}},
    }
    query = {"recordType": "Marivolt", "predicate": {"format": "%K == %@ AND ANY %K BEGINSWITH %@",
             "arguments": [string("title"), string("Aurora"), string("tags"), string("a")]},
             "sortDescriptors": [{"key": "count", "ascending": False}]}
    cursor = {"container": "iCloud.com.pelwarn.Marivolt", "issued": 800000000.0, "query": query,
              "zone": {"zoneName": "_defaultZone", "ownerName": "__defaultOwner__"},
              "sortValues": [{"int": 3}], "row": 2}
    requests = [
        (0, {"recordIDs": [{"recordName": "a"}, {"recordName": "b", "zone": {"zoneName": "z", "ownerName": "o"}}],
             "desiredKeys": ["title"]}),
        (1, {"query": query, "resultsLimit": 2, "desiredKeys": []}),
        (1, {"query": {"recordType": "Marivolt", "predicate": {"format": "title IN %@", "arguments": [
            {"type": "list", "value": [string("a"), string("b")]}]}}}),
        (1, {"cursor": cloud_cursor(cursor), "resultsLimit": 1}),
        (1, {"cursor": cloud_cursor(dict(cursor, sortValues=[{"null": True}], row=0))}),
        (2, {"saves": [cloud_record("a", **values), cloud_record("b", title=string("B"))],
             "deletions": [{"recordName": "c"}], "savePolicy": "changedKeys", "atomic": True}),
        (2, {"saves": [dict(cloud_record("a", title=string("again")), changeTag="1")],
             "savePolicy": "ifServerRecordUnchanged"}),
        (3, {}),
        (4, {"code": "0123456789abcdef0123456789abcdef"}),
    ]
    seeds = [bytes([action]) + json.dumps(body).encode() for action, body in requests]
    return seeds + [bytes([5]) + b"asset", bytes([6]) + b"other bytes", bytes([0x80 | 2]) + b"{}"]


def cloud_client_answer():
    record = dict(cloud_record("a", title={"type": "string", "value": "A"}), changeTag="4",
                  created=1.5, modified=2.5, creator={"recordName": "_u"}, lastModifier={"recordName": "_u"})
    error = {"code": 14, "name": "serverRecordChanged", "description": "changed", "retryAfter": 2.5,
             "userInfo": {"ServerErrorDescription": "x"}, "serverRecord": record,
             "partialErrors": [{"recordID": {"recordName": "a"}, "error": {"code": 11}}]}
    answers = [
        (0 | (2 << 3), {"results": [{"record": record}, {"error": {"code": 11, "description": "gone"}}]}),
        (0 | (1 << 3), {"saves": [{"record": record}], "deletions": [{}]}),
        (0 | (2 << 3), {"saves": [{"record": record}, {"error": error}], "deletions": [{"error": {"code": 22}}]}),
        (0, {"records": [record], "cursor": "abc.def"}),
        # A query page with every value kind the stream reads, and members no reader knows.
        (0, {"records": [dict(cloud_record(
            "k", s={"type": "string", "value": "t\u00e9/\"x\""}, i={"type": "int64", "value": -9},
            r={"type": "real", "value": 0.5}, b={"type": "bytes", "value": "AAE="},
            d={"type": "date", "value": 3}, l={"type": "list", "value": [{"type": "int64", "value": 1}]},
            ref={"type": "reference", "value": {"recordName": "t", "action": "deleteSelf",
                                                 "zone": {"zoneName": "z", "ownerName": "o"}}}),
            extra=[1, {"n": None}], created=4.0)], "cursor": None, "more": True}),
        (5, {"error": error}),
        (7, {"error": {"code": 6, "retryAfter": 3}}),
        (4, {"error": {"code": 2, "partialErrors": [{"recordID": {"recordName": "a"}, "error": {"code": 10}}]}}),
    ]
    return [bytes([first]) + json.dumps(body).encode() for first, body in answers]


def cloud_compact_page():
    """Compact query pages as the record server writes them (CompactPage.hpp's layout)."""
    def number(value):
        out = bytearray()
        while True:
            low = value & 0x7F
            value >>= 7
            out.append(low | 0x80 if value else low)
            if not value:
                return bytes(out)

    def text(value):
        data = value.encode() if isinstance(value, str) else value
        return number(len(data)) + data

    def ident(name, zone=None):
        if zone is None:
            return text(name) + b"\x00"
        return text(name) + b"\x01" + text(zone[0]) + text(zone[1])

    def value(kind, payload):
        return bytes([kind]) + payload

    double = lambda x: struct.pack("<d", x)
    every = [
        ("a", value(6, text("ab" * 32) + number(4096))),
        ("b", value(4, text(b"\x00\x01\xff"))),
        ("d", value(5, double(-1.5))),
        ("i", value(2, struct.pack("<q", -(2**63)))),
        ("l", value(8, number(2) + value(1, text("x")) + value(1, text("")))),
        ("r", value(3, double(0.1))),
        ("ref", value(7, ident("t", ("z", "o")) + b"\x01")),
        ("s", value(1, text("t\u00e9 \U0001F30A"))),
    ]

    def record(name, fields, presence=0, system=b"", zone=None):
        out = text("Marivolt") + ident(name, zone) + bytes([presence]) + system + number(len(fields))
        for key, encoded in fields:
            out += text(key) + encoded
        return out

    def page(records, cursor=None, version=1):
        out = b"MVRP" + bytes([version]) + struct.pack("<I", len(records)) + b"".join(records)
        return out + (b"\x01" + text(cursor) if cursor is not None else b"\x00")

    system = double(1000.25) + double(2000) + ident("_c") + ident("_m", ("u", "_s")) + text("7")
    catalog = [("categoryIdentifier", value(1, text("anime"))), ("popularityScore", value(2, struct.pack("<q", 42))),
               ("title", value(1, text("Wallpaper")))]
    return [
        page([]),
        page([record("plain", [])], "abc.def"),
        page([record("every", every, 31, system, ("zone", "owner"))]),
        page([record("changed", [("title", value(1, text("T")))], 32, number(2) + text("gone") + text("title"))]),
        page([record("w%d" % i, catalog, 31, system) for i in range(5)], "c" * 40),
        page([record("v", [])], version=2),
    ]


# ---- IPC ------------------------------------------------------------------------------------

def ipc_frame():
    frames = [
        {"k": "m", "i": 0, "n": 0, "b": {}},
        {"k": "q", "i": 1, "n": 0, "b": {"selector": "status", "arguments": [1, "two", {"three": 3.0}]}},
        {"k": "r", "i": 1, "n": 0, "b": {"result": b"\x01\x02", "when": datetime.datetime(2025, 1, 1)}},
        {"k": "e", "i": 9, "n": 0, "b": {}, "c": 3, "t": "the service is gone"},
        {"k": "m", "i": 0, "n": 1, "b": {"fd": 0}},
    ]
    return [plistlib.dumps(f, fmt=plistlib.FMT_BINARY) for f in frames]


# ---- images ---------------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(width, height, color_type=6, rows=None):
    channels = {0: 1, 2: 3, 4: 2, 6: 4}[color_type]
    if rows is None:
        rows = b"".join(b"\x00" + bytes((x * 31 + y * 17) & 0xFF for x in range(width * channels))
                        for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color_type, 0, 0, 0))
            + png_chunk(b"IDAT", zlib.compress(rows)) + png_chunk(b"IEND", b""))


def pil_images():
    """JPEG (with an EXIF orientation), WebP (still and animated), GIF and HEIC when the tools
    are there; PNG is written by hand above."""
    try:
        from PIL import Image
    except ImportError:
        return []
    out = []
    base = Image.new("RGB", (24, 16))
    for x in range(24):
        for y in range(16):
            base.putpixel((x, y), (x * 10, y * 15, (x + y) * 5))
    buffer = io.BytesIO()
    base.save(buffer, "JPEG", quality=80)
    out.append(buffer.getvalue())
    buffer = io.BytesIO()
    exif = Image.Exif()
    exif[0x0112] = 6
    base.save(buffer, "JPEG", quality=60, progressive=True, exif=exif.tobytes())
    out.append(buffer.getvalue())
    for kind, options in [("WEBP", {"lossless": True}), ("WEBP", {"quality": 50}), ("GIF", {})]:
        buffer = io.BytesIO()
        base.save(buffer, kind, **options)
        out.append(buffer.getvalue())
    buffer = io.BytesIO()
    frames = [base, base.rotate(90, expand=False)]
    frames[0].save(buffer, "WEBP", save_all=True, append_images=frames[1:], duration=100, loop=0)
    out.append(buffer.getvalue())
    encoder = shutil.which("heif-enc")
    if encoder:
        with tempfile.TemporaryDirectory() as folder:
            source, target = os.path.join(folder, "a.png"), os.path.join(folder, "a.heic")
            base.save(source)
            if subprocess.run([encoder, "-q", "50", source, "-o", target], capture_output=True).returncode == 0:
                out.append(open(target, "rb").read())
    return out


def images():
    return [png(8, 8), png(3, 5, 2), png(4, 4, 0), png(2, 2, 4)] + pil_images()


# ---- packages -------------------------------------------------------------------------------

MANIFESTS = [
    {"schemaVersion": 1, "type": "threejs", "runtimeABI": 1, "entry": "main.js", "assets": ["tex/a.png"]},
    {"schemaVersion": 1, "type": "threejs", "runtimeABI": 1, "entry": "main.js", "assets": ["tex/a.png"],
     "settings": [{"name": "speed", "type": "number", "title": "Speed", "default": 1.0, "min": 0, "max": 4},
                  {"name": "glow", "type": "boolean", "title": "Glow", "default": True},
                  {"name": "tint", "type": "color", "title": "Tint", "default": "#ff8800"},
                  {"name": "mode", "type": "choice", "title": "Mode", "default": "a", "choices": ["a", "b"]}]},
    {"schemaVersion": 1, "type": "rive", "runtimeABI": 1, "entry": "a.riv", "assets": ["main.js", "tex/a.png"],
     "rive": {"stateMachine": "s", "speed": 1}},
    {"schemaVersion": 1, "type": "shader", "runtimeABI": 1, "entry": "main.js", "assets": [], "shader": {}},
    {"schemaVersion": 2},
]


def package_zips():
    out = []
    for manifest in MANIFESTS[:3]:
        for method in (zipfile.ZIP_STORED, zipfile.ZIP_DEFLATED):
            buffer = io.BytesIO()
            with zipfile.ZipFile(buffer, "w", method) as archive:
                archive.writestr("manifest.json", json.dumps(manifest))
                archive.writestr("main.js", "export default {}\n")
                archive.writestr("tex/a.png", png(4, 4))
                if manifest["type"] == "rive":
                    archive.writestr("a.riv", b"RIVE" + bytes(16))
            out.append(buffer.getvalue())
    return out


def package_manifest():
    return [json.dumps(m).encode() for m in MANIFESTS] + [b'{"schemaVersion":1,"schemaVersion":1}', b"[]"]


def package_file_content():
    # The first byte picks the name the content is checked under (see the target).
    picks = {"png": 0, "jpg": 1, "heic": 3, "webp": 4, "ktx2": 5, "mp4": 6, "json": 8, "bin": 9}
    seeds = [bytes([picks["png"]]) + png(4, 4), bytes([picks["bin"]]) + png(2, 2)]
    for image in pil_images():
        for name in ("jpg", "webp", "heic"):
            seeds.append(bytes([picks[name]]) + image)
    seeds.append(bytes([picks["ktx2"]]) + bytes([0xAB, 0x4B, 0x54, 0x58, 0x20, 0x32, 0x30, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A]) + bytes(64))
    seeds.append(bytes([picks["mp4"]]) + struct.pack(">I", 24) + b"ftypisom" + bytes(12))
    seeds.append(bytes([picks["json"]]) + b'{"a":1}')
    return seeds


# ---- statistics and scene memory ------------------------------------------------------------

def raw_deflate(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def period_stats():
    stats = [
        {},
        {"com.example.aurora": {"libraryCount": 12, "favoritesCount": 3}},
        {f"scene-{i}": {"libraryCount": i * 100, "favoritesCount": i} for i in range(20)},
    ]
    # The target tries its input both as the payload and as the text to compress.
    return [raw_deflate(json.dumps(s).encode()) for s in stats] + [json.dumps(s).encode() for s in stats]


def scene_memory():
    messages = [
        {"values": {}},
        {"values": {"level": 3, "name": "é", "seen": [1, 2, 3], "nested": {"b": True, "a": None}}},
        {"type": "memory", "values": {"score": 1.5e10}},
        {"values": "not an object"},
    ]
    return [json.dumps(m).encode() for m in messages] + [b'{"values":{"z":1,"a":{"y":2,"b":3}}}']


# ---- Discover feed documents ----------------------------------------------------------------

def discover_valid_manifest():
    digest = "a" * 64
    return {
        "schema": "marivolt.discover.catalog", "version": 3,
        "hero": {"section": "new", "limit": 10},
        "pages": [
            {"id": "home", "title": "Home", "symbol": "house", "localizedTitleKey": "discover.home",
             "interests": ["B", "a"], "sections": ["new", "cards"]},
            {"id": "nature", "title": "", "symbol": "leaf", "localizedTitleKey": "discover.nature",
             "interests": ["\U0001F600", "\uFF5E"], "sections": ["forests", "new"]},
        ],
        "sections": [
            {"id": "new", "sha256": digest, "bytes": 1200, "kind": "wallpapers"},
            {"id": "cards", "sha256": digest, "bytes": 900, "kind": "collectionCards"},
            {"id": "forests", "sha256": digest, "bytes": 2, "kind": "shelf"},
        ],
    }


def discover_manifest_variants():
    """The valid manifest, then one variant per rule that fails (and the edges that pass)."""
    import copy
    edits = [
        lambda m: None,
        lambda m: m.clear(),
        lambda m: m.update(schema="marivolt.discover.section"),
        lambda m: m.update(version=3.0),
        lambda m: m.update(version="3"),
        lambda m: m.update(version=True),
        lambda m: m.update(pages=[]),
        lambda m: m["pages"].__setitem__(1, 5),
        lambda m: m["pages"][1].update(id="\u00a0"),
        lambda m: m["pages"][1].update(id="home"),
        lambda m: m["pages"][1].update(symbol=None),
        lambda m: m["pages"][0].update(interests=["b", "a"]),
        lambda m: m["pages"][0].update(interests=["\uFF5E", "\U0001F600"]),
        lambda m: m["pages"][1].update(sections=["forests", "forests"]),
        lambda m: m.update(sections=[]),
        lambda m: m["sections"][1].update(sha256="A" * 64),
        lambda m: m["sections"][1].update(bytes=1),
        lambda m: m["sections"][1].update(bytes=600001),
        lambda m: m["sections"][1].update(bytes=600000),
        lambda m: m["sections"][1].update(kind=""),
        lambda m: m["sections"].reverse(),
        lambda m: m.pop("hero"),
        lambda m: m.update(hero=None),
        lambda m: m["hero"].update(section="cards"),
        lambda m: m["hero"].update(section="trending"),
        lambda m: m["hero"].update(limit=21),
        lambda m: m["hero"].update(limit="5"),
        lambda m: m["pages"][0].pop("title"),
    ]
    out = []
    for edit in edits:
        m = copy.deepcopy(discover_valid_manifest())
        edit(m)
        out.append(json.dumps(m, ensure_ascii=False).encode())
    return out


def discover_manifest():
    seeds = discover_manifest_variants()
    valid = seeds[0]
    seeds += [b"\xef\xbb\xbf" + valid, b"[" + valid + b"]", b"{\"a\":\"\xff\"}", b"[" * 600 + b"]" * 600]
    return seeds


def discover_section():
    def ref(name):
        return {"id": name, "checksum": "c-" + name, "size": 1024}
    item = {
        "id": "wp-0", "version": 2, "title": "Title", "details": "4K", "description": "A wallpaper",
        "category": None, "tags": ["a"], "keywords": [], "colors": ["#112233"], "width": 3840,
        "height": 2160, "duration": 12.5, "fileSize": 123456789, "bitrate": 20000000, "type": "video",
        "contentRating": "everyone", "resolutionTier": "4k", "qualityScore": None, "appVersion": "1.0",
        "checksum": "sum", "sourceChecksum": "source", "thumbnailTimestamp": 3,
        "link": {"url": "https://example.com"}, "authorId": "author",
        "media": {"thumbnail": ref("t"), "preview": ref("p"), "video": ref("v")},
    }
    collection = {
        "identifier": "calm", "recordName": "collection-calm", "title": "Calm", "description": "Slow",
        "artworkSourceId": "art", "marivoltIds": ["wp-0"],
        "media": {"thumbnail": ref("ct"), "largeThumbnail": ref("clt")},
    }
    section = {
        "schema": "marivolt.discover.section", "version": 3, "id": "shelf", "kind": "collectionWallpapers",
        "style": "grid", "title": "Calm", "detail": {"route": "collections/calm", "title": "All"},
        "afterOrdinaryShelfCount": 2, "items": [item, dict(item, id="wp-1")], "collections": [collection],
    }
    no_video = json.loads(json.dumps(section))
    del no_video["items"][1]["media"]["video"]
    return [json.dumps(section).encode(), json.dumps(no_video).encode(),
            json.dumps(dict(section, items=[], collections=[])).encode()]


def discover_json_object():
    return discover_manifest() + discover_section() + [b"3", b"", b"{", b"{}"]


# ---- Discover feed sections, routes and whole feeds ---------------------------------------------

def feed_ref(name, size=1024):
    return {"id": name, "checksum": "sum-" + name, "size": size}


def feed_item(item_id):
    return {
        "id": item_id, "version": 2, "title": "Title " + item_id, "details": "4K", "description": "",
        "category": "nature", "tags": ["calm"], "keywords": ["forest"], "colors": ["#112233"],
        "width": 3840, "height": 2160, "duration": 12.5, "fileSize": 123456789, "bitrate": 20000000,
        "type": "video", "contentRating": "everyone", "resolutionTier": "4K", "aspectRatio": 1.7778,
        "motionLevel": None, "qualityScore": 80, "appVersion": "1.0", "checksum": "sum",
        "sourceChecksum": "source", "thumbnailTimestamp": 3,
        "link": {"url": "https://example.com/" + item_id, "title": "Site"}, "authorId": None,
        "media": {"thumbnail": feed_ref(item_id + "-t"), "largeThumbnail": None,
                  "preview": feed_ref(item_id + "-p"), "largePreview": None, "video": feed_ref(item_id + "-v")},
    }


def feed_collection(identifier, members):
    return {
        "identifier": identifier, "recordName": "collection-" + identifier, "title": identifier.title(),
        "description": "", "artworkSourceId": "art-" + identifier, "marivoltIds": members,
        "media": {"thumbnail": feed_ref(identifier + "-thumb"), "largeThumbnail": feed_ref(identifier + "-large"),
                  "preview": None},
    }


def feed_section(section_id, kind, items=(), collections=(), style=None, detail=None, placement=None):
    return {
        "schema": "marivolt.discover.section", "version": 3, "id": section_id, "kind": kind,
        "style": style or ("regular" if kind == "wallpapers" else kind), "title": "Shelf " + section_id,
        "detail": detail, "afterOrdinaryShelfCount": placement,
        "items": [feed_item(i) for i in items], "collections": list(collections),
    }


def feed_sections():
    """One valid section of each kind, then variants that break one rule each."""
    shelf = feed_section("fuzz", "wallpapers", ["a", "b"], style="hero",
                         detail={"route": "/browse?category=nature&sort=mostRecent", "title": "All"})
    cards = feed_section("fuzz", "collectionCards", collections=[feed_collection("calm", ["a"]),
                                                                 feed_collection("night", ["b", "c"])])
    members = feed_section("fuzz", "collectionWallpapers", ["a", "b"],
                           collections=[feed_collection("calm", ["a", "b"])], placement=2)
    variants = [shelf, cards, members]
    import copy
    for base, edit in [
        (shelf, lambda s: s.update(style="shelf")),
        (shelf, lambda s: s.pop("detail")),
        (shelf, lambda s: s["detail"].update(route="/browse?keyword=%c3%a9")),
        (shelf, lambda s: s.update(afterOrdinaryShelfCount=2)),
        (shelf, lambda s: s["items"][1].update(id="a")),
        (shelf, lambda s: s["items"][0]["link"].update(url="ftp://example.com")),
        (shelf, lambda s: s["items"][0]["media"].pop("video")),
        (cards, lambda s: s["collections"][1]["media"]["thumbnail"].update(id="calm-thumb")),
        (cards, lambda s: s["collections"][1].update(identifier="Night")),
        (cards, lambda s: s["collections"][1].update(marivoltIds=[])),
        (members, lambda s: s["items"].reverse()),
        (members, lambda s: s.update(afterOrdinaryShelfCount=101)),
    ]:
        variant = copy.deepcopy(base)
        edit(variant)
        variants.append(variant)
    return variants


def discover_section_seeds():
    # The target takes the entry's kind from the first byte (modulo 3): a tab picks wallpapers,
    # a line feed collection cards and a space collection wallpapers, all white space to JSON.
    lead = {"wallpapers": b"\t", "collectionCards": b"\n", "collectionWallpapers": b" "}
    return [lead[s["kind"]] + json.dumps(s, ensure_ascii=False).encode() for s in feed_sections()]


def discover_route():
    return [s.encode() for s in [
        "/browse?category=nature&category=space", "/browse?keyword=%C3%A9", "/browse?keyword=%c3%a9",
        "/browse?sort=mostRecent&sort=mostRecent", "/browse?", "/browse?keyword=a+b", "/browse?keyword=%20rain",
        "/browse?color=red", "/browse?keyword=%EF%BB%BFx", "/browse?keyword=%C2%85", "/browse?keyword=a%7F",
        "snow%20fall", "%E3%80%80", "._~!$'()*,;:@/?-", "%F0%9F%98%80", "%ED%A0%80",
    ]]


def discover_catalog():
    """Whole feeds: a mode byte, the manifest, then section documents, separated by NUL bytes.
    Mode 0 keeps the manifest's digests; mode 1 lets the target write each document's digest and
    length into the entry at its position."""
    import hashlib
    docs = [json.dumps(feed_section("new", "wallpapers", ["a", "b", "c"], style="hero")).encode(),
            json.dumps(feed_section("cards", "collectionCards",
                                    collections=[feed_collection("calm", ["d", "e"])])).encode(),
            json.dumps(feed_section("calm", "collectionWallpapers", ["d", "e"],
                                    collections=[feed_collection("calm", ["d", "e"])], placement=1)).encode()]
    entries = [{"id": i, "sha256": hashlib.sha256(d).hexdigest(), "bytes": len(d), "kind": k}
               for i, d, k in zip(["new", "cards", "calm"], docs,
                                  ["wallpapers", "collectionCards", "collectionWallpapers"])]
    entries.append({"id": "promo", "sha256": "b" * 64, "bytes": 100, "kind": "banner"})
    manifest = {
        "schema": "marivolt.discover.catalog", "version": 3, "hero": {"section": "new", "limit": 10},
        "pages": [{"id": "home", "title": "Home", "symbol": "house", "localizedTitleKey": "discover.home",
                   "interests": ["nature"], "sections": ["new", "cards", "calm"]},
                  {"id": "more", "title": "", "symbol": "", "localizedTitleKey": "", "interests": [],
                   "sections": ["promo"]}],
        "sections": entries,
    }
    raw = json.dumps(manifest).encode()
    unpatched = dict(manifest, sections=[dict(e, sha256="0" * 64, bytes=2) for e in entries])
    seeds = [b"\x00" + b"\x00".join([raw] + docs),
             b"\x01" + b"\x00".join([json.dumps(unpatched).encode()] + docs),
             b"\x00" + b"\x00".join([raw] + docs[1:]),
             b"\x00" + raw + b"\n\x00" + b"\x00".join(docs),
             b"\x01" + b"\x00".join([json.dumps(unpatched).encode()] + docs[::-1])]
    # Placement ids are a page's id, "|" and a section's id, all free text: page "a|b" with
    # section "c" and page "a" with section "b|c" both place "a|b|c", which the feed allows and
    # the plan refuses.
    colliding = [json.dumps(feed_section(i, "wallpapers", ["a", "b"])).encode() for i in ["c", "b|c"]]
    seeds.append(b"\x01" + b"\x00".join([json.dumps({
        "schema": "marivolt.discover.catalog", "version": 3, "hero": None,
        "pages": [{"id": "a|b", "title": "", "symbol": "", "localizedTitleKey": "", "interests": [],
                   "sections": ["c"]},
                  {"id": "a", "title": "", "symbol": "", "localizedTitleKey": "", "interests": [],
                   "sections": ["b|c"]}],
        "sections": [{"id": i, "sha256": "0" * 64, "bytes": 2, "kind": "wallpapers"} for i in ["c", "b|c"]],
    }).encode()] + colliding))
    return seeds


def discover_pointer():
    """The feed store's "current.json": with and without a tag, null, extra keys, wrong kinds."""
    revision = "a" * 64
    return [json.dumps(p, separators=(",", ":")).encode() for p in [
        {"revision": revision},
        {"revision": revision, "etag": "W/\"v1\""},
        {"etag": None, "revision": revision, "extra": [1, {"x": 2}]},
        {"revision": 7},
        {"revision": revision, "etag": 3},
        [revision],
    ]] + [b"", b"{", b"{\"revision\":\"\xff\"}"]


def profile_outbox():
    """The profile outbox's stored map: whole, with absent and null members, one bad entry beside
    good ones, wrong kinds at every level, duplicate scopes, and bytes that are no JSON."""
    scope = "iCloud.com.pelwarn.Marivolt|production|_u"
    good = {"libraryAdditions": ["w1", "w/2"], "libraryRemovals": ["w3"], "favoriteStates": {"w4": True},
            "interests": ["anime", "nature"]}
    maps = [
        {},
        {scope: good},
        {scope: {"libraryAdditions": ["w1"]}, scope + "2": {"favoriteStates": None, "interests": None}},
        {scope: {"favoriteStates": {"w1": "yes"}}, scope + "2": good},
        {scope: good, scope + "2": {"libraryRemovals": "w1"}, scope + "3": []},
        {scope: {"interests": [1]}, scope + "2": {"favoriteStates": []}, scope + "3": {"libraryAdditions": [None]}},
        {"": {}, "a|b|\u00e9": {"libraryAdditions": [], "interests": []}},
    ]
    seeds = [json.dumps(m, separators=(",", ":")).encode() for m in maps]
    seeds.append(b'{"' + scope.encode() + b'":{},"' + scope.encode() + b'":{"libraryAdditions":["w"]}}')
    return seeds + [b"", b"[]", b"null", b"{", b"{\"s\":{\"libraryAdditions\":[\"\xff\"]}}"]


def blurhash():
    """Two size bytes, then a hash text: valid ones of several component counts, the flat
    six-character form, and texts that break one rule each (length, alphabet, size flag)."""
    texts = [b"LEHV6nWB2yk8pyo0adR*.7kCMdnj", b"00Tz]~", b"0~~~~~", b"LGF5]+Yk^6#M@-5c,1J5@[or[Q6.",
             b"|rF?hV%2WCj[ayj[a|j[az_NaeWBj@ayfRayfQfQM{M|azj[azf6fQfQfQIpWXofj[ayj[j[fQayWCoeoeaya}j[ayfQa{oLj?j[WVj[ayayj[fQoff7azayj[ayj[j[ayofayayayj[fQj[ayayj[ayfjj[j[ayjuayj[",
             b"LEHV6", b"LEHV6nWB2yk8pyo0adR*.7kCMdn\"", b"}0000000000000000000000000000",
             b"LEHV6nWB2yk8pyo0adR*.7kCMdn", "L\u00e9HV6nWB2yk8pyo0adR*.7kCMd".encode(), b""]
    return [bytes([31, 31]) + t for t in texts] + [bytes([0, 63]) + texts[0], bytes([200, 7]) + texts[1]]


# ---- Feedback backend replies ----------------------------------------------------------------

def feedback_reply():
    topic = {"id": "t1", "productId": "marivolt", "title": "Dark mode", "summary": "Please", "status": "open",
             "category": "feature", "itemCount": 3, "voteCount": 12, "lastActivityAt": "2024-05-01T12:30:45Z",
             "createdAt": "2024-05-01T12:30:45.123Z", "updatedAt": "2024-05-01T14:30:45+02:00"}
    item = {"id": "i1", "productId": "marivolt", "topicId": "t1", "title": "Crash", "description": "On wake",
            "status": "pending", "votes": 1, "createdAt": "2024-05-01T12:30:45Z", "updatedAt": "2024-05-01T12:30:45Z"}
    values = [
        {"topics": [topic], "items": [item], "votedTopicIds": ["t1"], "votedItemIds": None},
        {"topics": []},
        {"items": [item], "votedItemIds": ["i1"]},
        {"voted": True, "voteCount": 13},
        {"voted": False, "votes": 0},
        {"item": item},
        {"productId": "marivolt", "title": "x", "userId": "u",
         "attachments": [{"filename": "a\"b", "dataBase64": "aGk="}]},
        {"error": "Title too long"},
    ]
    seeds = [json.dumps(v).encode() for v in values]
    seeds += ["ü".encode() * 1200, b"\xff\xfe oops", b"name\r\n\"\\"]
    return seeds


def crash_report():
    """A form byte (0: the JSON form, 1: the text form), then the report."""
    header = {"bug_type": "309", "bundleID": "com.pelwarn.Marivolt", "incident_id": "0a1b2c3d-0000-4000-8000-00000000abcd"}
    body = {"captureTime": "2026-01-01 00:00:05.2500 +0000", "procPath": "/Applications/Marivolt.app/Contents/MacOS/Marivolt",
            "bundleInfo": {"CFBundleIdentifier": "com.pelwarn.Marivolt"}, "exception": {"type": "EXC_BAD_ACCESS"},
            "threads": [{"id": 1, "frames": [{"imageIndex": 0}]}], "usedImages": [{"name": "Marivolt"}]}
    ips = (json.dumps(header) + "\n" + json.dumps(body)).encode()
    iso = dict(body, captureTime="2026-01-01T00:00:05.250000+01:00")
    text = ("Process:               Marivolt [123]\n"
            "Path:                  /Applications/Marivolt.app/Contents/MacOS/Marivolt\n"
            "Identifier:            com.pelwarn.Marivolt\n"
            "Incident Identifier:   0A1B2C3D-0000-4000-8000-00000000ABCD\n"
            "Date/Time:             2026-01-01 00:00:05 +0000\n"
            "\nException Type:  EXC_BAD_ACCESS (SIGSEGV)\n\n"
            "Thread 0 Crashed:: Dispatch queue: com.apple.main-thread\n0 Marivolt 0x1\n"
            "\nBinary Images:\n0x1 - 0x2 Marivolt\n").encode()
    return [b"\x00" + ips, b"\x00" + (json.dumps(header) + "\n" + json.dumps(iso)).encode(), b"\x01" + text,
            b"\x01" + text.replace(b"Path:", b"Path: x\nPath:"), b"\x00{}\n{}", b"\x012026-01-01 00:00:05.123456 +0000"]


def notice_reply():
    notice = {"id": "n1", "title": "Version 2.2", "message": "What is new", "symbol": "sparkles",
              "buttonTitle": "Release Notes", "action": "openUrl", "buttonUrl": "https://marivolt.invalid/r",
              "persistent": False, "priority": 10, "minAppVersion": "2.0", "maxAppVersion": "2.9"}
    values = [
        {"notices": [notice, dict(notice, id="n2", action="checkForUpdates", persistent=True, priority=10)]},
        {"notices": []},
        {"notices": [dict(notice, action="launch", buttonUrl="file:///etc/passwd")]},
        {"notices": [{"id": "m", "title": "t", "message": "m", "persistent": True, "priority": -1,
                      "symbol": None, "extra": [1, 2]}]},
    ]
    return [json.dumps(v).encode() for v in values] + [b'{"notices": [' + b'{},' * 300 + b'{}]}']


SEEDS = {
    "plist_binary": plist_binary,
    "plist_xml": plist_xml,
    "json": json_seeds,
    "url": url,
    "record_archive": record_archive,
    "predicate": predicate,
    "cloud_server_request": cloud_server_request,
    "cloud_client_answer": cloud_client_answer,
    "cloud_compact_page": cloud_compact_page,
    "ipc_frame": ipc_frame,
    "image_header": images,
    "image_decode": images,
    "package_archive": package_zips,
    "package_install": package_zips,
    "package_manifest": package_manifest,
    "package_file_content": package_file_content,
    "period_stats": period_stats,
    "scene_memory": scene_memory,
    "discover_manifest": discover_manifest,
    "discover_json_object": discover_json_object,
    "discover_section": discover_section_seeds,
    "discover_route": discover_route,
    "discover_catalog": discover_catalog,
    "discover_pointer": discover_pointer,
    "profile_outbox": profile_outbox,
    "blurhash": blurhash,
    "feedback_reply": feedback_reply,
    "crash_report": crash_report,
    "notice_reply": notice_reply,
}


def main():
    output = sys.argv[1]
    targets = sys.argv[2:] or sorted(SEEDS)
    for target in targets:
        folder = os.path.join(output, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for index, seed in enumerate(SEEDS[target]()):
            with open(os.path.join(folder, f"seed-{index:03}"), "wb") as out:
                out.write(seed)


if __name__ == "__main__":
    main()
