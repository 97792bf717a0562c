import asyncio


async def fetch(queue, *args, **kwargs):
    async with queue.lock:
        async for item in queue:
            yield item ** 2 if item else None


def parse(command):
    match command.split():
        case ["go", direction] if direction in {"north", "south"}:
            return direction
        case [("stop" | "halt") as verb, *rest]:
            return verb, rest
        case {"x": int(x), **others}:
            return x
        case _:
            pass
    try:
        value = lambda a, /, b=2: a @ b
    except* (TypeError, ValueError) as group:
        del group
    finally:
        while (n := len(command)) > 3:
            command = command[1:-1:2]
    return value
