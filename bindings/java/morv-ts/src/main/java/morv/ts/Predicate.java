package morv.ts;

import java.util.List;

/**
 * One predicate of a pattern as written in the query ({@code #eq? @a "x"}).
 *
 * @param operator the operator without the leading {@code #}, such as {@code eq?}
 * @param arguments the arguments in the order written
 */
public record Predicate(String operator, List<Argument> arguments) {
    /**
     * One argument of a predicate: a capture or a string.
     *
     * @param captureId the capture's id, or -1 for a string
     * @param string the string, or null for a capture
     */
    public record Argument(int captureId, String string) {
        /**
         * Whether the argument names a capture.
         *
         * @return true for a capture, false for a string
         */
        public boolean isCapture() {
            return captureId >= 0;
        }
    }
}
