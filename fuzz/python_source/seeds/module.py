"""A small module."""
import os
from collections import (
    OrderedDict,
    defaultdict as dd,
)


def load(path: str, *, encoding="utf-8") -> list[str]:
    """Return the lines of `path`."""
    with open(path, encoding=encoding) as handle:  # closes on error
        return [line.rstrip("\n") for line in handle if line]


class Store(dict):
    '''Keeps counts.'''

    limit: int = 10

    @property
    def total(self):
        return sum(self.values())

    def add(self, key, amount=1):
        self[key] = self.get(key, 0) + amount
        if self.total > self.limit:
            raise ValueError(f"too many: {self.total!r:>4}")
