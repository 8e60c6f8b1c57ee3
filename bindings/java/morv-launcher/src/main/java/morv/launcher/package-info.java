/**
 * Launch requests: what a later start of the application's launcher hands to
 * the running editor instead of starting a second one.
 *
 * <p>When the launcher configuration sets {@code app.single-instance}, the
 * first start of an application image becomes its instance, and every later
 * start of the same image, by the same user in the same session, hands its
 * working directory and arguments to it and waits. The editor takes them by
 * calling {@link morv.launcher.LaunchRequests#listen} once it is ready; the
 * waiting start ends with the exit code the editor passes to
 * {@link morv.launcher.LaunchRequest#complete}. Starts that come while the
 * editor is not yet listening wait for it, up to the limit the configuration
 * sets.
 *
 * <p>The launcher names its private endpoint to the JVM in the system
 * property {@code morv.launcher.endpoint}. Nothing beyond the JDK is needed:
 * on Windows the endpoint is a pair of named pipes that this library opens as
 * files, on Linux a Unix-domain socket.
 *
 * <p>Threads: requests reach the handler on a thread of the listener's own,
 * one after the other; a request may be completed from any thread, at any
 * later time.
 */
package morv.launcher;
