package morv.ts;

import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;

/** The order of held spans: start byte, then pattern, as a run of captures hands them out. */
class SpanListTest {
    static SpanList of(int[][] rows) {
        SpanList list = new SpanList();
        for (int[] r : rows) {
            list.add(r[0], r[1], r[2], r[3]);
        }
        return list;
    }

    @Test
    void replaceOrdersSpansThatStartTogetherByPattern() {
        // A kept span and a fresh one that start together: the order of a run of
        // captures puts the lower pattern first, whichever list it came from.
        SpanList held = of(new int[][] {{4, 6, 1, 23}, {10, 12, 1, 23}, {30, 32, 2, 5}});
        SpanList fresh = of(new int[][] {{10, 40, 3, 20}, {14, 16, 1, 23}, {10, 12, 9, 23}});
        held.replace(12, 36, fresh);
        SpanList expected = of(new int[][] {{4, 6, 1, 23}, {10, 40, 3, 20}, {10, 12, 1, 23}, {14, 16, 1, 23}});
        assertTrue(held.sameSpans(expected));
    }

    @Test
    void sortFromOrdersByStartThenPatternKeepingTies() {
        SpanList unsorted = of(new int[][] {{8, 9, 0, 3}, {2, 4, 0, 7}, {2, 3, 1, 7}, {2, 9, 2, 1}, {8, 8, 0, 2}});
        unsorted.sortFrom(0);
        SpanList sorted = of(new int[][] {{2, 9, 2, 1}, {2, 4, 0, 7}, {2, 3, 1, 7}, {8, 8, 0, 2}, {8, 9, 0, 3}});
        assertTrue(unsorted.sameSpans(sorted));
    }
}
