package morv.ts;

/** Called now and then during a parse, on the parsing thread. */
@FunctionalInterface
public interface ProgressFunction {
    /**
     * Decides whether the parse stops.
     *
     * @param byteOffset how far the parse has got, in bytes of the text
     * @return true to stop the parse; {@link Parser#parse(Tree, TextReader, ProgressFunction)} then returns null
     */
    boolean stop(int byteOffset);
}
