#!/usr/bin/python3
# Prints html5lib's test dump of each page named on the command line, each followed by a line
# "#end": the reference trees that the DOM parser's trees are compared with.
import sys

import html5lib
from html5lib.treebuilders import getTreeBuilder

for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    parser = html5lib.HTMLParser(tree=getTreeBuilder("dom"), namespaceHTMLElements=False)
    parser.parse(data, transport_encoding="utf-8")
    sys.stdout.write(parser.tree.testSerializer(parser.tree.getDocument()) + "\n#end\n")
