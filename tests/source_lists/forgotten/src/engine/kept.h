// A header: no list names headers.
