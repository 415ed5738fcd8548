#!/usr/bin/python3
# Writes the seeds of fuzz_ObjectTemplateFuzz: definition records over that target's fixed text
# table (the indices below are positions in its kTexts). A record is tag (u16), name (u16) and a
# node body: kind (u8); kind 0: attribute count (u16), name and value indices (u16 each), child
# count (u16), children as tag, name and body; another kind: template type (u16), record length
# (i32) and the stored record. Run from this folder: /usr/bin/python3 make_seeds.py
import struct

FUZZ_OBJECT, A, B, X_A, REF_A, UP_BC, STAR_UP_A, STAR_T_A, T = 1, 2, 3, 4, 5, 6, 7, 8, 9
QUERY5, AT_A, FALSE, ONE, FULL_NAME, SHARED_A, ITEM_HASH, ITEM = 12, 13, 14, 15, 16, 17, 18, 19
DOUBLE_A, CARET, NESTED_REF, SCHEME, STAR_UP2 = 20, 21, 22, 23, 24


def body(attributes=(), children=()):
    out = struct.pack('<BH', 0, len(attributes))
    for name, value in attributes:
        out += struct.pack('<HH', name, value)
    out += struct.pack('<H', len(children))
    for tag, name, child in children:
        out += struct.pack('<HH', tag, name) + child
    return out


def template_node(type_index, stored):
    return struct.pack('<BHi', 1, type_index, len(stored)) + stored


def record(tag, name, node):
    return struct.pack('<HH', tag, name) + node


seeds = {
    'plain.bin': record(FUZZ_OBJECT, ITEM, body([(A, REF_A), (B, X_A)])),
    'child.bin': record(FUZZ_OBJECT, ITEM, body([(A, ONE)], [(FUZZ_OBJECT, ITEM_HASH, body([(FULL_NAME, STAR_UP_A)]))])),
    'links.bin': record(FUZZ_OBJECT, ITEM, body([(A, STAR_T_A), (B, QUERY5), (SCHEME, AT_A), (FULL_NAME, STAR_UP2),
                                                   (A, FALSE), (B, SHARED_A), (SCHEME, DOUBLE_A),
                                                   (FULL_NAME, NESTED_REF), (A, UP_BC), (B, CARET)])),
    'nested-template.bin': record(FUZZ_OBJECT, T, template_node(
        FUZZ_OBJECT, record(FUZZ_OBJECT, A, body([(B, REF_A)], [(FUZZ_OBJECT, B, body())])))),
    'template-child.bin': record(FUZZ_OBJECT, ITEM, body([], [(FUZZ_OBJECT, T, template_node(
        FUZZ_OBJECT, record(FUZZ_OBJECT, ITEM, body([(A, X_A)])))), (FUZZ_OBJECT, B, body([(A, STAR_T_A)]))])),
    'deep.bin': record(FUZZ_OBJECT, ITEM, body([(A, ONE)], [(FUZZ_OBJECT, A, body([(B, STAR_UP_A)], [
        (FUZZ_OBJECT, B, body([(A, STAR_UP2)], [(FUZZ_OBJECT, ITEM_HASH, body([(FULL_NAME, REF_A)]))]))]))])),
}
for name, data in seeds.items():
    with open(name, 'wb') as f:
        f.write(data)
