"""Prints, for each file named on the command line, whether ast.parse accepts it and its
statements in pre-order: depth, kind, byte range (a decorated definition from its first "@")
and whether an expression statement is a plain string literal.

Output per file:  FILE <path>  then  OK | ERR | SKIP  then one  S depth kind start end plain
line per statement. Elif clauses are not statements of their own: their bodies belong to the
if statement that holds them.
"""
import ast
import sys

KINDS = {
    "FunctionDef": "function", "AsyncFunctionDef": "function", "ClassDef": "class",
    "TypeAlias": "typealias", "Assign": "assign", "AnnAssign": "annassign",
    "AugAssign": "augassign", "Import": "import", "ImportFrom": "importfrom", "Expr": "expr",
    "For": "for", "AsyncFor": "for", "While": "while", "If": "if", "With": "with",
    "AsyncWith": "with", "Match": "match", "Try": "try", "TryStar": "try", "Return": "return",
    "Delete": "delete", "Raise": "raise", "Assert": "assert", "Global": "global",
    "Nonlocal": "nonlocal", "Pass": "pass", "Break": "break", "Continue": "continue",
}


def line_starts(data):
    """Byte offset of each line start, splitting as the tokenizer does (\\r\\n, \\r, \\n)."""
    starts = [0]
    i = 0
    n = len(data)
    while i < n:
        c = data[i]
        if c == 0x0A:
            starts.append(i + 1)
        elif c == 0x0D:
            if i + 1 < n and data[i + 1] == 0x0A:
                i += 1
            starts.append(i + 1)
        i += 1
    return starts


def dump(data, out):
    starts = line_starts(data)

    def offset(line, col):
        return starts[line - 1] + col

    def is_elif(node):
        return isinstance(node, ast.If) and data[offset(node.lineno, node.col_offset):].startswith(b"elif")

    def visit(body, depth):
        for node in body:
            start = offset(node.lineno, node.col_offset)
            end = offset(node.end_lineno, node.end_col_offset)
            decorators = getattr(node, "decorator_list", None)
            if decorators:
                first = decorators[0]
                start = data.rindex(b"@", 0, offset(first.lineno, first.col_offset))
            plain = isinstance(node, ast.Expr) and isinstance(node.value, ast.Constant) and \
                type(node.value.value) is str
            out.append("S %d %s %d %d %d" % (depth, KINDS[type(node).__name__], start, end, int(plain)))
            if isinstance(node, ast.If):
                visit(node.body, depth + 1)
                orelse = node.orelse
                while len(orelse) == 1 and is_elif(orelse[0]):
                    visit(orelse[0].body, depth + 1)
                    orelse = orelse[0].orelse
                visit(orelse, depth + 1)
                continue
            for field in ("body", "handlers", "cases", "orelse", "finalbody"):
                for child in getattr(node, field, ()) or ():
                    if isinstance(child, (ast.ExceptHandler, ast.match_case)):
                        visit(child.body, depth + 1)
                if field in ("body", "orelse", "finalbody"):
                    visit(getattr(node, field, ()) or (), depth + 1)

    tree = ast.parse(data.decode("utf-8"))
    visit(tree.body, 0)


def main():
    out = sys.stdout
    paths = sys.argv[1:]
    if paths == ["-"]:
        paths = [line.rstrip("\n") for line in sys.stdin if line.strip()]
    for path in paths:
        out.write("FILE %s\n" % path)
        with open(path, "rb") as f:  # noqa: PTH123
            data = f.read()
        if data.startswith(b"\xef\xbb\xbf"):
            data = data[3:]
        try:
            data.decode("utf-8")
        except UnicodeDecodeError:
            out.write("SKIP\n")
            continue
        lines = []
        try:
            dump(data, lines)
        except (SyntaxError, ValueError, MemoryError, RecursionError):
            out.write("ERR\n")
            continue
        out.write("OK\n")
        for line in lines:
            out.write(line + "\n")


if __name__ == "__main__":
    main()
