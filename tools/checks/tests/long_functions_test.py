#!/usr/bin/python3
"""long_functions.py's reader over small sources: which braces open a function body and the lines
each body spans, with the literals, comments and initializers that would mislead a brace count."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import long_functions  # noqa: E402

# (what the row shows, source, [(name, first line, last line)])
ROWS = [
    ("a free function", "int f(int a) {\n  return a;\n}\n", [("f", 1, 3)]),
    ("an out-of-line member in namespaces",
     "namespace a { namespace {\n}  // namespace\nvoid A::run() const noexcept {\n  x();\n"
     "}\n}\n", [("A::run", 3, 5)]),
    ("members defined in a class, after an access label",
     "class C {\n public:\n  int g() { return 1; }\n private:\n  void h()\n  {\n  }\n};\n",
     [("g", 3, 3), ("h", 6, 7)]),
    ("a constructor whose member initializers use braces",
     "C::C(int a)\n    : a_{a},\n      b_(a) {\n  go();\n}\n", [("C::C", 3, 5)]),
    ("a trailing return type and a template",
     "template <class T, int N = 3>\nauto g(T t) -> std::expected<T, int> {\n  return t;\n}\n",
     [("g", 2, 4)]),
    ("braces inside literals and comments",
     'void f() {\n  const char* s = "}}";\n  char c = \'{\';\n  // }\n  /* } */\n'
     '  auto r = R"x(})x";\n  int n = 1\'000;\n}\nvoid g() {}\n',
     [("f", 1, 8), ("g", 9, 9)]),
    ("initializers, enums and lambdas at namespace scope are not functions",
     "constexpr std::array<int, 2> k{1, 2};\nenum class E { A, B };\n"
     "const auto f = [](int a) {\n  return a;\n};\nstruct S {\n  int x{0};\n};\n", []),
    ("an extern block and a preprocessor line",
     'extern "C" {\n#define OPEN {\nint entry(void) {\n  return 0;\n}\n}\n', [("entry", 3, 5)]),
    ("lambdas and local classes stay inside their function",
     "void f() {\n  auto g = [&] {\n  };\n  struct L { void m() {} };\n}\n", [("f", 1, 5)]),
]


class LongFunctions(unittest.TestCase):
    def test_rows(self):
        for label, source, expected in ROWS:
            with self.subTest(label):
                found = [(long_functions.name_of(head), first, last)
                         for first, last, head in long_functions.functions(source)]
                self.assertEqual(found, expected)


if __name__ == "__main__":
    unittest.main()
