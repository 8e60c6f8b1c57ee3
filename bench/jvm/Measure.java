import java.util.Arrays;
import java.util.function.LongSupplier;

/** What every JVM benchmark here measures with: timings, their medians and percentiles, checks. */
final class Measure {
  private Measure() {}

  static long median(long[] values) {
    return percentile(values, 0.5);
  }

  static long percentile(long[] values, double p) {
    long[] sorted = values.clone();
    Arrays.sort(sorted);
    return sorted[Math.min(sorted.length - 1, (int) (p * sorted.length))];
  }

  static long timed(Runnable work) {
    long start = System.nanoTime();
    work.run();
    return System.nanoTime() - start;
  }

  /**
   * Medians of each side over `rounds` measured rounds after `warmup` unmeasured ones, the
   * sides alternating within a round.
   */
  static long[] rounds(int warmup, int rounds, LongSupplier... sides) {
    long[][] times = new long[sides.length][rounds];
    for (int i = -warmup; i < rounds; i++) {
      for (int s = 0; s < sides.length; s++) {
        long t = sides[s].getAsLong();
        if (i >= 0) {
          times[s][i] = t;
        }
      }
    }
    long[] result = new long[sides.length];
    for (int s = 0; s < sides.length; s++) {
      result[s] = median(times[s]);
    }
    return result;
  }

  static void check(boolean ok, String what) {
    if (!ok) {
      throw new IllegalStateException("check failed: " + what);
    }
  }
}
