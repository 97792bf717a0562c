// Listed and on disk.
