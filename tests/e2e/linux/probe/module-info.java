module probe {
    // Only the single-instance cases put it on a path, and only they use it.
    requires static morv.launcher;

    exports probe;
}
