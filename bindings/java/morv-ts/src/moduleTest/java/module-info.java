/** A module of the editor's kind that uses morv.ts from the module path. */
module morv.ts.check {
    requires morv.ts;
}
