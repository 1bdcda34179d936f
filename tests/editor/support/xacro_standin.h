/*
 * Keeps a complete Python program as a C++ string and writes it into a folder under the name
 * xacro. The program parses one file into a DOM tree and walks it from the root, changing it in
 * place: definitions are taken out and calls replaced as they are met, so a property or macro
 * serves only what follows it in document order. Properties travel down the walk in a dictionary,
 * while macros sit in one table for the whole run. An error in parsing or expansion ends the run
 * before anything reaches standard output.
 */
#pragma once

// A stand-in for ROS's xacro command, since Debian ships none: a Python 3
// script that really expands what the tests' xacro files use, so that a test
// sees the editor run xacro as a ROS user's terminal would. It handles
// properties (also with ${} expressions over earlier ones), macros with
// parameters, defaults ("name:=value") and block parameters ("*name" with
// xacro:insert_block), xacro:include (relative to the including file, or
// through $(find pkg)), xacro:if and xacro:unless, and $(find pkg), which it
// answers with "rospack find" as xacro users know it to. Relative mesh
// references are left as they stand, as xacro leaves them. It prints the
// expanded document, or an error on stderr with exit code 2.

#include "editor/support/test_files.h"

#include <QByteArray>
#include <QString>

namespace editor::testing {

// Scope follows the walk. An include or a kept xacro:if works on the caller's own dictionary, so
// properties set inside stay visible afterwards; a macro call works on a copy, so its parameters
// end with it. Arguments are evaluated in the caller's scope but defaults in the copy, so a
// default may use a parameter listed before it. Blocks are expanded before the body, in the
// caller's scope, and cloned at each insertion. The body is cloned for each call, which keeps the
// stored definition unexpanded, and its relative includes start from the folder where the macro
// was defined.
inline const char* xacroStandInScript()
{
    // The script starts right behind the opening parenthesis because #! must be the first two
    // bytes of the file for the system to find the interpreter. The PY delimiter lets quotes and
    // backslashes stand unescaped; the literal ends only at the delimiter. In evaluate, $(find
    // pkg) is answered first, a remaining $( is an error, and then each ${} is computed with
    // properties turned into int, else float, else left as text. With width "2", ${width*2} gives
    // "4"; without that conversion Python would repeat the text to "22".
    return R"PY(#!/usr/bin/env python3
import math
import os
import re
import subprocess
import sys
import xml.dom.minidom as minidom


class XacroError(Exception):
    pass


def find_package(name):
    try:
        run = subprocess.run(["rospack", "find", name], capture_output=True, text=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        raise XacroError("rospack find %s: %s" % (name, error))
    folder = run.stdout.strip()
    if run.returncode != 0 or not folder:
        raise XacroError("package not found: %s" % name)
    return folder


FUNCTIONS = {name: getattr(math, name) for name in
             ("pi", "sin", "cos", "tan", "asin", "acos", "atan", "atan2", "sqrt", "radians", "degrees", "fabs")}
FUNCTIONS.update(abs=abs, min=min, max=max, float=float, int=int)


def number(text):
    for kind in (int, float):
        try:
            return kind(text)
        except ValueError:
            pass
    return text


def evaluate(text, scope):
    text = re.sub(r"\$\(find\s+([^)\s]+)\)", lambda m: find_package(m.group(1)), text)
    if re.search(r"\$\(", text):
        raise XacroError("unsupported substitution in '%s'" % text)

    def expression(match):
        names = dict(FUNCTIONS)
        names.update({key: number(value) for key, value in scope.items()})
        names["__builtins__"] = {}
        try:
            return str(eval(match.group(1), names))
        except Exception as error:
            raise XacroError("cannot evaluate ${%s}: %s" % (match.group(1), error))

    return re.sub(r"\$\{([^}]*)\}", expression, text)


def truth(text):
    value = text.strip().lower()
    if value in ("true", "1"):
        return True
    if value in ("false", "0"):
        return False
    raise XacroError("not a boolean: '%s'" % text)


def is_xacro(node, name=None):
    return (node.nodeType == node.ELEMENT_NODE and node.tagName.startswith("xacro:")
            and (name is None or node.tagName == "xacro:" + name))


class Expander:
    def __init__(self):
        self.macros = {}

    def expand(self, parent, scope, folder, blocks):
        for child in list(parent.childNodes):
            if child.nodeType == child.TEXT_NODE:
                child.data = evaluate(child.data, scope)
            elif child.nodeType == child.ELEMENT_NODE:
                self.element(child, scope, folder, blocks)

    def replace(self, node, nodes):
        for new in nodes:
            node.parentNode.insertBefore(new, node)
        node.parentNode.removeChild(node)

    def element(self, node, scope, folder, blocks):
        if is_xacro(node, "property"):
            scope[node.getAttribute("name")] = evaluate(node.getAttribute("value"), scope)
            node.parentNode.removeChild(node)
        elif is_xacro(node, "macro"):
            self.macros[node.getAttribute("name")] = (node.getAttribute("params").split(), node, folder)
            node.parentNode.removeChild(node)
        elif is_xacro(node, "include"):
            path = evaluate(node.getAttribute("filename"), scope)
            if not os.path.isabs(path):
                path = os.path.join(folder, path)
            try:
                included = minidom.parse(path).documentElement
            except (OSError, Exception) as error:
                raise XacroError("cannot include %s: %s" % (path, error))
            self.expand(included, scope, os.path.dirname(path), blocks)
            self.replace(node, [node.ownerDocument.importNode(c, True) for c in included.childNodes])
        elif is_xacro(node, "if") or is_xacro(node, "unless"):
            keep = truth(evaluate(node.getAttribute("value"), scope)) == is_xacro(node, "if")
            if keep:
                self.expand(node, scope, folder, blocks)
            self.replace(node, list(node.childNodes) if keep else [])
        elif is_xacro(node, "insert_block"):
            name = node.getAttribute("name")
            if name not in blocks:
                raise XacroError("no block parameter '%s'" % name)
            self.replace(node, [blocks[name].cloneNode(True)])
        elif is_xacro(node):
            self.call(node, scope, folder, blocks)
        else:
            for index in range(node.attributes.length):
                attribute = node.attributes.item(index)
                attribute.value = evaluate(attribute.value, scope)
            self.expand(node, scope, folder, blocks)

    def call(self, node, scope, folder, blocks):
        name = node.tagName[len("xacro:"):]
        if name not in self.macros:
            raise XacroError("unknown macro '%s'" % name)
        params, body, home = self.macros[name]
        local = dict(scope)
        inner = {}
        given = [c for c in node.childNodes if c.nodeType == c.ELEMENT_NODE]
        for param in params:
            if param.startswith("*"):
                if not given:
                    raise XacroError("macro '%s' lacks the block '%s'" % (name, param[1:]))
                block = given.pop(0)
                self.element(block, scope, folder, blocks)
                inner[param[1:]] = block
                continue
            key, _, default = param.partition(":=")
            if node.hasAttribute(key):
                local[key] = evaluate(node.getAttribute(key), scope)
            elif default:
                local[key] = evaluate(default, local)
            else:
                raise XacroError("macro '%s' lacks the parameter '%s'" % (name, key))
        copy = body.cloneNode(True)
        self.expand(copy, local, home, inner)
        self.replace(node, [node.ownerDocument.importNode(c, True) for c in copy.childNodes])


def strip_blank(node):
    for child in list(node.childNodes):
        if child.nodeType == child.TEXT_NODE and not child.data.strip():
            node.removeChild(child)
        elif child.nodeType == child.ELEMENT_NODE:
            strip_blank(child)


def main():
    if len(sys.argv) != 2:
        print("usage: xacro FILE", file=sys.stderr)
        return 2
    path = os.path.abspath(sys.argv[1])
    try:
        document = minidom.parse(path)
        Expander().expand(document.documentElement, {}, os.path.dirname(path), {})
    except Exception as error:
        print("xacro: %s" % error, file=sys.stderr)
        return 2
    root = document.documentElement
    strip_blank(root)
    sys.stdout.write('<?xml version="1.0" ?>\n<!-- expanded by xacro from %s -->\n' % path)
    sys.stdout.write(root.toprettyxml(indent="  "))
    return 0


sys.exit(main())
)PY";
}

// Writes the stand-in as the program "xacro" in folder (to be put first on PATH).
inline void installXacroStandIn(const QString& folder)
{
    // The name has no extension because a program is looked up on PATH by its exact name. A
    // QByteArray made from a pointer copies up to the first zero byte, so the script must not hold
    // one. Running the installed file needs python3 to be found through env, and rospack as well
    // once a document uses $(find pkg): a rospack that cannot start, fails, prints nothing or
    // takes longer than 30 seconds becomes a xacro error.
    writeFile(folder + QStringLiteral("/xacro"), QByteArray(xacroStandInScript()), true);
}

} // namespace editor::testing
