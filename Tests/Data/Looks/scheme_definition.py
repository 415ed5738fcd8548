#!/usr/bin/env python3
"""Writes the product's editor definition with the palette's default tones replaced by those of
one colour scheme of Product/ColourSchemes.txt, as "halmira-tool ui colour-schemes" builds each
scheme from the palette's defaults: a colour the scheme names takes its tones (tone, tone2,
tone3 in order) and the brightness=B and contrast=C it gives, every other colour keeps its own.

    scheme_definition.py DEFINITION.xml SCHEMES.txt NAME OUT.xml
"""
import re
import sys


def read_schemes(path):
    schemes, current = {}, None
    for raw in open(path, encoding="utf-8"):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        if line.startswith("scheme "):
            current = schemes.setdefault(line[len("scheme "):].strip(), {})
            continue
        words = line.split()
        current[words[0]] = words[1:]
    return schemes


def apply(text, tones):
    def set_attr(element, attr, value):
        pattern = r'(?<![-\w])%s="[^"]*"' % attr  # not hover-brightness nor editable-...
        if re.search(pattern, element):
            return re.sub(pattern, '%s="%s"' % (attr, value), element, count=1)
        return element.replace("<ui:dynamic-color ", '<ui:dynamic-color %s="%s" ' % (attr, value), 1)

    def replace(match):
        element = match.group(0)
        name = re.search(r'\bname="([^"]*)"', element).group(1)
        if name not in tones:
            return element
        words = tones[name]
        for word in [w for w in words if "=" in w]:
            key, value = word.split("=", 1)
            element = set_attr(element, key, value)
        for i, tone in enumerate([w for w in words if "=" not in w]):
            attr = "tone" if i == 0 else "tone%d" % (i + 1)
            pattern = r'\b%s="[^"]*"' % attr
            if re.search(pattern, element):
                element = re.sub(pattern, '%s="%s"' % (attr, tone), element, count=1)
            else:
                element = element.replace("<ui:dynamic-color ", '<ui:dynamic-color %s="%s" ' % (attr, tone), 1)
        return element

    return re.sub(r"<ui:dynamic-color\s[^>]*>", replace, text)


def main():
    definition, schemes_path, name, out = sys.argv[1:5]
    schemes = read_schemes(schemes_path)
    if name not in schemes:
        sys.exit("no scheme %r in %s" % (name, schemes_path))
    text = open(definition, encoding="utf-8").read()
    open(out, "w", encoding="utf-8").write(apply(text, schemes[name]))


if __name__ == "__main__":
    main()
