package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;

import java.util.ArrayList;
import java.util.List;
import java.util.Random;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;

/**
 * The held run list against a plain list of runs that does every change the
 * obvious way: random edits and re-painted ranges of every size, over lists
 * of many blocks, in and across blocks.
 */
class RunListTest {
    /** A run of the model: start, end, style, language. */
    record Run(int start, int end, int style, int language) {}

    /** The obvious way: shift and drop, cut and insert, then join what touches and is painted alike. */
    static final class Model {
        List<Run> runs = new ArrayList<>();

        void edit(int start, int oldEnd, int newEnd) {
            int delta = newEnd - oldEnd;
            List<Run> out = new ArrayList<>();
            for (Run r : runs) {
                int s = shift(r.start, start, oldEnd, delta);
                int e = shift(r.end, start, oldEnd, delta);
                if (s < e) {
                    out.add(new Run(s, e, r.style, r.language));
                }
            }
            runs = join(out);
        }

        static int shift(int offset, int start, int oldEnd, int delta) {
            return offset >= oldEnd ? offset + delta : offset > start ? start : offset;
        }

        void replace(int from, int to, List<Run> fresh) {
            List<Run> out = new ArrayList<>();
            for (Run r : runs) {
                if (r.end <= from || r.start >= to) {
                    out.add(r);
                    continue;
                }
                if (r.start < from) {
                    out.add(new Run(r.start, from, r.style, r.language));
                }
                if (r.end > to) {
                    out.add(new Run(to, r.end, r.style, r.language));
                }
            }
            out.addAll(fresh);
            out.sort((a, b) -> Integer.compare(a.start, b.start));
            runs = join(out);
        }

        static List<Run> join(List<Run> in) {
            List<Run> out = new ArrayList<>();
            for (Run r : in) {
                Run last = out.isEmpty() ? null : out.get(out.size() - 1);
                if (last != null && last.end == r.start && last.style == r.style && last.language == r.language) {
                    out.set(out.size() - 1, new Run(last.start, r.end, r.style, r.language));
                } else {
                    out.add(r);
                }
            }
            return out;
        }
    }

    /** Runs within [from, to), in order, gaps and neighbours painted alike among them, as a painting gives them. */
    static RunList.Buffer randomRuns(Random random, int from, int to, int count) {
        RunList.Buffer buffer = new RunList.Buffer(4);
        int at = from;
        for (int i = 0; i < count && at < to; i++) {
            at += random.nextInt(3) == 0 ? 2 * random.nextInt(3) : 0;
            int end = Math.min(to, at + 2 + 2 * random.nextInt(6));
            if (at >= end) {
                break;
            }
            buffer.add(at, end, RunList.style(random.nextInt(3), random.nextInt(2)), random.nextInt(2));
            at = end;
        }
        return buffer;
    }

    static List<Run> list(RunList.Buffer buffer) {
        List<Run> out = new ArrayList<>();
        for (int i = 0; i < buffer.size; i++) {
            out.add(new Run(buffer.starts[i], buffer.ends[i], buffer.styles[i], buffer.languages[i]));
        }
        return out;
    }

    static List<Run> list(RunList runs) {
        List<Run> out = new ArrayList<>();
        for (int i = 0; i < runs.size(); i++) {
            out.add(new Run(runs.startByte(i), runs.endByte(i), RunList.style(runs.highlight(i), runs.depth(i)),
                    runs.language(i)));
        }
        return out;
    }

    @ParameterizedTest(name = "seed {0}")
    @ValueSource(ints = {1, 2, 3, 4})
    void editsAndReplacementsAgreeWithThePlainList(int seed) {
        Random random = new Random(seed);
        int length = 80_000;
        RunList runs = new RunList();
        Model model = new Model();
        RunList.Buffer initial = randomRuns(random, 0, length, Integer.MAX_VALUE);
        runs.append(initial);
        model.runs = list(initial);
        assertEquals(model.runs, list(runs), "the list as appended");
        for (int step = 0; step < 400; step++) {
            String what;
            int kind = random.nextInt(10);
            if (kind < 5) {
                int start = 2 * random.nextInt(length / 2);
                int oldEnd = Math.min(length, start + 2 * (random.nextInt(4) == 0 ? random.nextInt(40) : random.nextInt(2)));
                int newEnd = start + 2 * (random.nextInt(3) == 0 ? random.nextInt(40) : random.nextInt(2));
                InputEdit edit = new InputEdit(start, oldEnd, newEnd, new Point(0, start), new Point(0, oldEnd),
                        new Point(0, newEnd));
                runs.applyEdit(edit);
                model.edit(start, oldEnd, newEnd);
                length += newEnd - oldEnd;
                what = "edit " + start + ".." + oldEnd + " -> " + newEnd;
            } else {
                // Mostly a few runs' worth, sometimes blocks' worth, now and then nearly all.
                int span = kind < 7 ? 2 * random.nextInt(60) : kind < 9 ? 2 * random.nextInt(20_000) : length;
                int from = 2 * random.nextInt(Math.max(1, (length - span) / 2 + 1));
                int to = Math.min(length, from + span);
                int count = kind == 8 ? 3000 : Integer.MAX_VALUE;
                RunList.Buffer fresh = randomRuns(random, from, to, count);
                model.replace(from, to, list(fresh));
                runs.replace(from, to, fresh);
                what = "replace " + from + ".." + to + " with " + fresh.size + " runs";
            }
            List<Run> expected = model.runs;
            List<Run> got = list(runs);
            if (!expected.equals(got)) {
                int k = 0;
                while (k < Math.min(expected.size(), got.size()) && expected.get(k).equals(got.get(k))) {
                    k++;
                }
                assertEquals(expected.size() > k ? expected.get(k) : null, got.size() > k ? got.get(k) : null,
                        "step " + step + ", " + what + ": first difference at run " + k + " of " + expected.size());
            }
            for (int probe = 0; probe < 5; probe++) {
                int offset = random.nextInt(length + 4);
                int index = 0;
                while (index < expected.size() && expected.get(index).end <= offset) {
                    index++;
                }
                assertEquals(index, runs.indexAt(offset), "step " + step + ": the first run ending after " + offset);
            }
        }
    }

    @Test
    void clearedListsReuseTheirBlocksAndIndexesAreChecked() {
        Random random = new Random(5);
        RunList runs = new RunList();
        RunList.Buffer many = randomRuns(random, 0, 1 << 20, 50_000);
        runs.append(many);
        RunList other = new RunList();
        other.append(many);
        assertEquals(-1, runs.firstDifference(other));
        runs.clear();
        assertEquals(0, runs.size());
        assertEquals(0, runs.indexAt(0));
        runs.append(many);
        assertEquals(list(many), list(runs), "refilled from reused blocks");
        other.replace(many.starts[100], many.starts[100] + 2, new RunList.Buffer(1));
        int k = runs.firstDifference(other);
        assertEquals(List.of(true, false), List.of(k >= 0, runs.sameRuns(other)));
        assertThrows(IndexOutOfBoundsException.class, () -> runs.startByte(runs.size()));
        assertThrows(IndexOutOfBoundsException.class, () -> runs.language(-1));
    }
}
