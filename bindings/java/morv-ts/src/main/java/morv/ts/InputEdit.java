package morv.ts;

/**
 * One change of the document's text, in UTF-16 bytes and positions: the text
 * between {@code startByte} and {@code oldEndByte} was replaced by the text
 * between {@code startByte} and {@code newEndByte}.
 *
 * @param startByte where the change starts
 * @param oldEndByte where the replaced text ended
 * @param newEndByte where the new text ends
 * @param start the position of {@code startByte}
 * @param oldEnd the position where the replaced text ended
 * @param newEnd the position where the new text ends
 */
public record InputEdit(int startByte, int oldEndByte, int newEndByte,
        Point start, Point oldEnd, Point newEnd) {
}
