package morv.ts;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.InputStream;
import java.lang.module.ModuleDescriptor;
import java.lang.reflect.Constructor;
import java.lang.reflect.Executable;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.lang.reflect.Type;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Enumeration;
import java.util.List;
import java.util.Optional;
import java.util.jar.Attributes;
import java.util.jar.JarEntry;
import java.util.jar.JarFile;
import java.util.stream.Collectors;
import org.junit.jupiter.api.Test;

/** The jar as a module: its descriptor, its manifest, and a public API that shows no type of the binding. */
class ModuleTest {
    static Path jar() throws Exception {
        return Paths.get(Parser.class.getProtectionDomain().getCodeSource().getLocation().toURI());
    }

    @Test
    void theJarIsTheModuleMorvTsOfTheProjectsVersion() throws Exception {
        try (JarFile jar = new JarFile(jar().toFile());
                InputStream in = jar.getInputStream(jar.getEntry("module-info.class"))) {
            ModuleDescriptor module = ModuleDescriptor.read(in);
            assertEquals("morv.ts", module.name());
            assertFalse(module.isAutomatic());
            assertEquals(Optional.of(System.getProperty("morv.test.version")), module.rawVersion());
            assertEquals(List.of("morv.ts"), module.exports().stream().map(ModuleDescriptor.Exports::source)
                    .collect(Collectors.toList()), "it exports its one package");
            assertTrue(module.exports().stream().noneMatch(ModuleDescriptor.Exports::isQualified));
            assertEquals(List.of("com.sun.jna", "java.base"), module.requires().stream()
                    .map(ModuleDescriptor.Requires::name).sorted().collect(Collectors.toList()));
            assertTrue(module.requires().stream().noneMatch(r -> r.modifiers().contains(
                    ModuleDescriptor.Requires.Modifier.TRANSITIVE)), "a user of the module does not read JNA");

            Attributes manifest = jar.getManifest().getMainAttributes();
            assertEquals("morv.ts", manifest.getValue("Implementation-Title"));
            assertEquals(System.getProperty("morv.test.version"), manifest.getValue("Implementation-Version"));
        }
    }

    /** Every public class of the jar. */
    static List<Class<?>> publicClasses() throws Exception {
        List<Class<?>> result = new ArrayList<>();
        try (JarFile jar = new JarFile(jar().toFile())) {
            for (Enumeration<JarEntry> e = jar.entries(); e.hasMoreElements();) {
                String name = e.nextElement().getName();
                if (name.startsWith("morv/ts/") && name.endsWith(".class")) {
                    Class<?> c = Class.forName(name.substring(0, name.length() - 6).replace('/', '.'), false,
                            ModuleTest.class.getClassLoader());
                    if (visible(c)) {
                        result.add(c);
                    }
                }
            }
        }
        return result;
    }

    /** Whether code outside the package sees {@code c}: it and every class around it are public. */
    static boolean visible(Class<?> c) {
        for (Class<?> k = c; k != null; k = k.getDeclaringClass()) {
            if (!Modifier.isPublic(k.getModifiers())) {
                return false;
            }
        }
        return true;
    }

    static boolean binding(Type type) {
        return type.getTypeName().contains("com.sun.jna");
    }

    @Test
    void thePublicApiShowsNoTypeOfTheBinding() throws Exception {
        List<Class<?>> classes = publicClasses();
        assertTrue(classes.contains(Parser.class) && classes.contains(Predicate.Argument.class)
                && !classes.contains(Bridge.class), "the public classes are found: " + classes);
        List<String> shown = new ArrayList<>();
        for (Class<?> c : classes) {
            List<Type> supertypes = new ArrayList<>(List.of(c.getGenericInterfaces()));
            if (c.getGenericSuperclass() != null) {
                supertypes.add(c.getGenericSuperclass());
            }
            for (Class<?> k = c.getSuperclass(); k != null; k = k.getSuperclass()) {
                supertypes.add(k);
            }
            supertypes.stream().filter(ModuleTest::binding).forEach(t -> shown.add(c.getName() + " extends " + t));
            for (Field f : c.getFields()) {
                if (binding(f.getGenericType())) {
                    shown.add(f.toString());
                }
            }
            List<Executable> members = new ArrayList<>(List.of(c.getMethods()));
            for (Constructor<?> k : c.getConstructors()) {
                members.add(k);
            }
            for (Method m : c.getDeclaredMethods()) {
                if (Modifier.isProtected(m.getModifiers())) {
                    members.add(m);
                }
            }
            for (Executable m : members) {
                List<Type> types = new ArrayList<>(List.of(m.getGenericParameterTypes()));
                types.addAll(List.of(m.getGenericExceptionTypes()));
                if (m instanceof Method) {
                    types.add(((Method) m).getGenericReturnType());
                }
                if (types.stream().anyMatch(ModuleTest::binding)) {
                    shown.add(m.toString());
                }
            }
        }
        assertEquals(List.of(), shown);
    }
}
