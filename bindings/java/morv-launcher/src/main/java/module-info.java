/**
 * The editor's side of the launcher's single-instance hand-off: the files
 * and arguments that later starts of the launcher hand to the running
 * editor. See the package {@link morv.launcher}.
 */
module morv.launcher {
    exports morv.launcher;
}
