from typing import overload, TypeVar

T = TypeVar("T")

@overload
def first(items: list[T]) -> T: ...
@overload
def first(items: str) -> str: ...

class Box[T]:
    type Alias = dict[str, T]
    def get(self) -> T: ...
