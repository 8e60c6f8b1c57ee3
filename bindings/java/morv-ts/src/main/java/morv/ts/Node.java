package morv.ts;

import com.sun.jna.Pointer;

import java.lang.ref.Reference;
import java.nio.charset.StandardCharsets;

/**
 * A node of a {@link Tree}: an immutable copy of the library's 32-byte node
 * value. A node holds its tree, so the tree stays alive while the node is
 * reachable; once the tree is closed, every method but {@link #tree},
 * {@link #equals} and {@link #hashCode} throws {@link IllegalStateException}.
 * Navigation returns null where there is no such node.
 *
 * <p>Byte offsets count bytes of the UTF-16 text, two per code unit.
 */
public final class Node {
    private final Tree owner;
    final int context0;
    final int context1;
    final int context2;
    final int context3;
    final long id;
    final long tree;

    Node(Tree owner, int context0, int context1, int context2, int context3, long id, long tree) {
        this.owner = owner;
        this.context0 = context0;
        this.context1 = context1;
        this.context2 = context2;
        this.context3 = context3;
        this.id = id;
        this.tree = tree;
    }

    /**
     * The tree this node belongs to.
     *
     * @return the tree, which this node keeps reachable
     */
    public Tree tree() {
        return owner;
    }

    /**
     * Where the node starts.
     *
     * @return the offset of its first byte in the UTF-16 text
     * @throws IllegalStateException when the tree is closed
     */
    public int startByte() {
        int result = Bridge.morv_node_start_byte(owner.load(this));
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * Where the node ends.
     *
     * @return the offset just past its last byte in the UTF-16 text
     * @throws IllegalStateException when the tree is closed
     */
    public int endByte() {
        int result = Bridge.morv_node_end_byte(owner.load(this));
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * The node's type as a number, aliases applied.
     *
     * @return the grammar symbol; 65535 for an error node
     * @throws IllegalStateException when the tree is closed
     */
    public int symbol() {
        int result = Bridge.morv_node_symbol(owner.load(this)) & 0xffff;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * The node's type.
     *
     * @return the name of {@link #symbol} in the tree's language
     * @throws IllegalStateException when the tree is closed
     */
    public String type() {
        return owner.language().symbolName(symbol());
    }

    /**
     * Whether the node is named (a rule of the grammar) rather than a literal token.
     *
     * @return true for a named node
     * @throws IllegalStateException when the tree is closed
     */
    public boolean isNamed() {
        boolean result = Bridge.morv_node_is_named(owner.load(this)) != 0;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * Whether error recovery inserted the node where the text lacks it.
     *
     * @return true for a missing node, which is empty
     * @throws IllegalStateException when the tree is closed
     */
    public boolean isMissing() {
        boolean result = Bridge.morv_node_is_missing(owner.load(this)) != 0;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * Whether the node is an error node, text that error recovery skipped.
     *
     * @return true for an error node
     * @throws IllegalStateException when the tree is closed
     */
    public boolean isError() {
        boolean result = Bridge.morv_node_is_error(owner.load(this)) != 0;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * Whether the node's subtree holds an error or a missing node.
     *
     * @return true when the subtree has a syntax error
     * @throws IllegalStateException when the tree is closed
     */
    public boolean hasError() {
        boolean result = Bridge.morv_node_has_error(owner.load(this)) != 0;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * The number of children, anonymous ones included.
     *
     * @return the number of children
     * @throws IllegalStateException when the tree is closed
     */
    public int childCount() {
        int result = Bridge.morv_node_child_count(owner.load(this));
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * The number of named children.
     *
     * @return the number of named children
     * @throws IllegalStateException when the tree is closed
     */
    public int namedChildCount() {
        int result = Bridge.morv_node_named_child_count(owner.load(this));
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * A child of this node.
     *
     * @param index the child's position, anonymous children counted
     * @return the child, or null when out of range
     * @throws IllegalStateException when the tree is closed
     */
    public Node child(int index) {
        long in = owner.load(this);
        Bridge.morv_node_child(in, index, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * A named child of this node.
     *
     * @param index the child's position among the named children
     * @return the child, or null when out of range
     * @throws IllegalStateException when the tree is closed
     */
    public Node namedChild(int index) {
        long in = owner.load(this);
        Bridge.morv_node_named_child(in, index, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The node's parent.
     *
     * @return the parent, or null for the root
     * @throws IllegalStateException when the tree is closed
     */
    public Node parent() {
        long in = owner.load(this);
        Bridge.morv_node_parent(in, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The next child of the node's parent.
     *
     * @return the next sibling, or null for the last child
     * @throws IllegalStateException when the tree is closed
     */
    public Node nextSibling() {
        long in = owner.load(this);
        Bridge.morv_node_next_sibling(in, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The previous child of the node's parent.
     *
     * @return the previous sibling, or null for the first child
     * @throws IllegalStateException when the tree is closed
     */
    public Node prevSibling() {
        long in = owner.load(this);
        Bridge.morv_node_prev_sibling(in, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The smallest node within this one that spans a byte range.
     *
     * @param startByte the range's first byte
     * @param endByte the range's end
     * @return the node, or null when this node does not span the range
     * @throws IllegalStateException when the tree is closed
     */
    public Node descendantForByteRange(int startByte, int endByte) {
        long in = owner.load(this);
        Bridge.morv_node_descendant_for_byte_range(in, startByte, endByte, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * Where the node starts, as a position.
     *
     * @return the position of the node's first byte
     * @throws IllegalStateException when the tree is closed
     */
    public Point startPoint() {
        long in = owner.load(this);
        Bridge.morv_node_start_point(in, in + Bridge.NODE_SIZE);
        return point();
    }

    /**
     * Where the node ends, as a position.
     *
     * @return the position just past the node's last byte
     * @throws IllegalStateException when the tree is closed
     */
    public Point endPoint() {
        long in = owner.load(this);
        Bridge.morv_node_end_point(in, in + Bridge.NODE_SIZE);
        return point();
    }

    private Point point() {
        java.nio.ByteBuffer b = owner.scratch.buffer;
        Point p = new Point(b.getInt(Bridge.NODE_SIZE), b.getInt(Bridge.NODE_SIZE + 4));
        Reference.reachabilityFence(owner);
        return p;
    }

    /**
     * The child this node holds under a field.
     *
     * @param fieldId the field's id (see {@link Language#fieldId})
     * @return the child, or null when there is none
     * @throws IllegalStateException when the tree is closed
     */
    public Node childByFieldId(int fieldId) {
        long in = owner.load(this);
        Bridge.morv_node_child_by_field_id(in, fieldId, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The child this node holds under a field.
     *
     * @param name the field's name
     * @return the child, or null when there is none (also for a field the language does not have)
     * @throws IllegalStateException when the tree is closed
     */
    public Node childByFieldName(String name) {
        int id = owner.language().fieldId(name);
        return id == 0 ? null : childByFieldId(id);
    }

    /**
     * The field under which this node holds a child.
     *
     * @param index the child's position, anonymous children counted
     * @return the field's name, or null when the child has no field or there is no such child
     * @throws IllegalStateException when the tree is closed
     */
    public String fieldNameForChild(int index) {
        long name = Bridge.morv_node_field_name_for_child(owner.load(this), index);
        Reference.reachabilityFence(owner);
        return name == 0 ? null : Language.fieldName(name);
    }

    /**
     * The size of the node's subtree.
     *
     * @return the number of nodes of the subtree, this one included
     * @throws IllegalStateException when the tree is closed
     */
    public int descendantCount() {
        int result = Bridge.morv_node_descendant_count(owner.load(this));
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * The smallest named node within this one that spans a byte range.
     *
     * @param startByte the range's first byte
     * @param endByte the range's end
     * @return the node, or null when this node does not span the range
     * @throws IllegalStateException when the tree is closed
     */
    public Node namedDescendantForByteRange(int startByte, int endByte) {
        long in = owner.load(this);
        Bridge.morv_node_named_descendant_for_byte_range(in, startByte, endByte, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The first child that ends after a byte.
     *
     * @param offset the byte
     * @return the child, or null when none ends after it
     * @throws IllegalStateException when the tree is closed
     */
    public Node firstChildForByte(int offset) {
        long in = owner.load(this);
        Bridge.morv_node_first_child_for_byte(in, offset, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The first named child that ends after a byte.
     *
     * @param offset the byte
     * @return the child, or null when none ends after it
     * @throws IllegalStateException when the tree is closed
     */
    public Node firstNamedChildForByte(int offset) {
        long in = owner.load(this);
        Bridge.morv_node_first_named_child_for_byte(in, offset, in + Bridge.NODE_SIZE);
        return result();
    }

    /**
     * The node's type as the grammar defines it, before aliases (see {@link #symbol}).
     *
     * @return the grammar symbol
     * @throws IllegalStateException when the tree is closed
     */
    public int grammarSymbol() {
        int result = Bridge.morv_node_grammar_symbol(owner.load(this)) & 0xffff;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * The parse state in which the node was built.
     *
     * @return the state; 0 for an error
     * @throws IllegalStateException when the tree is closed
     */
    public int parseState() {
        int result = Bridge.morv_node_parse_state(owner.load(this)) & 0xffff;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * Whether the node is an extra, such as a comment, which may appear anywhere.
     *
     * @return true for an extra
     * @throws IllegalStateException when the tree is closed
     */
    public boolean isExtra() {
        boolean result = Bridge.morv_node_is_extra(owner.load(this)) != 0;
        Reference.reachabilityFence(owner);
        return result;
    }

    /**
     * The subtree as an S-expression of node types and fields.
     *
     * @return the S-expression
     * @throws IllegalStateException when the tree is closed
     */
    public String toSexp() {
        long text = Bridge.morv_node_string(owner.load(this));
        try {
            return text == 0 ? null : new Pointer(text).getString(0, StandardCharsets.UTF_8.name());
        } finally {
            Bridge.morv_free(text);
            Reference.reachabilityFence(owner);
        }
    }

    /**
     * The node's text.
     *
     * @param document the text the tree was parsed from
     * @return the part of {@code document} that the node spans
     * @throws IllegalStateException when the tree is closed
     */
    public String text(CharSequence document) {
        int end = Math.min(endByte() / 2, document.length());
        return document.subSequence(Math.min(startByte() / 2, end), end).toString();
    }

    private Node result() {
        Node node = owner.readNode();
        Reference.reachabilityFence(owner);
        return node;
    }

    /**
     * Nodes are equal when they are the same node of the same tree.
     *
     * @param other the object to compare with
     * @return whether {@code other} is the same node
     */
    @Override
    public boolean equals(Object other) {
        return other instanceof Node && ((Node) other).id == id && ((Node) other).tree == tree
                && ((Node) other).owner == owner;
    }

    @Override
    public int hashCode() {
        return Long.hashCode(id) * 31 + Long.hashCode(tree);
    }

    @Override
    public String toString() {
        if (!owner.isOpen()) {
            return "Node[closed tree]";
        }
        return "Node[" + type() + " " + startByte() + ".." + endByte() + "]";
    }
}
