"""The self-test the repository checks share: each case writes a small tree (a base set of files
and the case's own) into a scratch folder and runs the check's `violations` on it; a case marked
as seeded must be found, a clean one must not."""
import tempfile
from pathlib import Path


def make_tree(root: Path, files: dict) -> None:
    for relative, text in files.items():
        path = root / relative
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text, encoding="utf-8")


def self_test(cases, base: dict, violations) -> list[str]:
    """The failures of `cases` (name, files, expected) over `base`, as lines."""
    failures = []
    for name, files, expected in cases:
        with tempfile.TemporaryDirectory() as scratch:
            make_tree(Path(scratch), {**base, **files})
            found = violations(Path(scratch))
        if bool(found) != expected:
            failures.append(f"self-test '{name}': expected {'a violation' if expected else 'none'}"
                            f", found {found}")
    return failures
