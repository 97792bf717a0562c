// On disk and in no list.
