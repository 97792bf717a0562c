// Placeholder so that a subsystem folder without modules still forms a library.
