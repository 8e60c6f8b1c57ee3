package morv.ts;

import java.lang.ref.Reference;

/**
 * Walks a tree from a root node: one native call per move, the cheapest way
 * to visit nodes one at a time (the bulk way is {@link TreeExport}). The
 * cursor never moves above its root. The {@code current...} accessors read
 * the node under the cursor without making a {@link Node}.
 *
 * <p>The caller owns the cursor and closes it; a cursor nobody closed is
 * deleted once it becomes unreachable. It holds the tree of its root, so the
 * tree stays alive while the cursor is reachable; closing that tree makes
 * every use throw {@link IllegalStateException}. After an edit of the tree,
 * {@link #reset} the cursor before trusting its offsets. One thread at a time.
 */
public final class TreeCursor implements AutoCloseable {
    private final NativeHandle handle;
    // The current node, written by the library: 0..31.
    private final Scratch node = new Scratch(Bridge.NODE_SIZE);
    private Tree tree;

    /**
     * A cursor on a node.
     *
     * @param root the cursor's root, where it starts; the cursor holds its tree
     * @throws IllegalStateException when the node's tree is closed
     * @throws NativeAllocationException when the native cursor cannot be allocated
     */
    public TreeCursor(Node root) {
        this(Bridge.morv_tree_cursor_create(root.tree().load(root)), root.tree(), "morv_tree_cursor_create");
        Reference.reachabilityFence(root);
    }

    private TreeCursor(long pointer, Tree tree, String function) {
        if (pointer == 0) {
            throw new NativeAllocationException(function);
        }
        this.handle = new NativeHandle(this, pointer, Bridge::morv_tree_cursor_delete, "tree cursor");
        this.tree = tree;
    }

    /**
     * Moves the cursor to a node and makes it the new root.
     *
     * @param root the new root; it may belong to another tree
     * @throws IllegalStateException when the cursor or the node's tree is closed
     */
    public void reset(Node root) {
        long cursor = handle.get();
        Bridge.morv_tree_cursor_reset(cursor, root.tree().load(root));
        Reference.reachabilityFence(root);
        Reference.reachabilityFence(this);
        tree = root.tree();
    }

    /**
     * A new cursor at the same node with the same root and path.
     *
     * @return the copy, owned by the caller
     * @throws IllegalStateException when the cursor or its tree is closed
     * @throws NativeAllocationException when the copy cannot be allocated
     */
    public TreeCursor copy() {
        long copy = Bridge.morv_tree_cursor_copy(live());
        Reference.reachabilityFence(this);
        return new TreeCursor(copy, tree, "morv_tree_cursor_copy");
    }

    /**
     * The node under the cursor.
     *
     * @return the node
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public Node currentNode() {
        load();
        return tree.readNode(node.buffer, 0);
    }

    /**
     * Where the node under the cursor starts.
     *
     * @return the offset of its first byte
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public int currentStartByte() {
        int result = Bridge.morv_node_start_byte(load());
        Reference.reachabilityFence(tree);
        return result;
    }

    /**
     * Where the node under the cursor ends.
     *
     * @return the offset just past its last byte
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public int currentEndByte() {
        int result = Bridge.morv_node_end_byte(load());
        Reference.reachabilityFence(tree);
        return result;
    }

    /**
     * The type of the node under the cursor ({@link Node#symbol}).
     *
     * @return its symbol
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public int currentSymbol() {
        int result = Bridge.morv_node_symbol(load()) & 0xffff;
        Reference.reachabilityFence(tree);
        return result;
    }

    /**
     * The field under which the parent holds the node under the cursor.
     *
     * @return the field's id; 0 for none and at the root
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public int currentFieldId() {
        int result = Bridge.morv_tree_cursor_current_field_id(live()) & 0xffff;
        Reference.reachabilityFence(this);
        return result;
    }

    /**
     * The name of {@link #currentFieldId}.
     *
     * @return the field's name, or null for none and at the root
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public String currentFieldName() {
        return tree.language().fieldName(currentFieldId());
    }

    /**
     * How deep the node under the cursor lies.
     *
     * @return the levels below the root
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public int currentDepth() {
        int result = Bridge.morv_tree_cursor_current_depth(live());
        Reference.reachabilityFence(this);
        return result;
    }

    /**
     * Moves to the first child.
     *
     * @return false, without moving, when the node has no children
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public boolean gotoFirstChild() {
        boolean moved = Bridge.morv_tree_cursor_goto_first_child(live()) != 0;
        Reference.reachabilityFence(this);
        return moved;
    }

    /**
     * Moves to the last child; costs a scan of the children.
     *
     * @return false, without moving, when the node has no children
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public boolean gotoLastChild() {
        boolean moved = Bridge.morv_tree_cursor_goto_last_child(live()) != 0;
        Reference.reachabilityFence(this);
        return moved;
    }

    /**
     * Moves to the next sibling.
     *
     * @return false, without moving, at the last child and at the root
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public boolean gotoNextSibling() {
        boolean moved = Bridge.morv_tree_cursor_goto_next_sibling(live()) != 0;
        Reference.reachabilityFence(this);
        return moved;
    }

    /**
     * Moves to the previous sibling; costs a scan of the siblings.
     *
     * @return false, without moving, at the first child and at the root
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public boolean gotoPreviousSibling() {
        boolean moved = Bridge.morv_tree_cursor_goto_previous_sibling(live()) != 0;
        Reference.reachabilityFence(this);
        return moved;
    }

    /**
     * Moves to the parent.
     *
     * @return false, without moving, at the root
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public boolean gotoParent() {
        boolean moved = Bridge.morv_tree_cursor_goto_parent(live()) != 0;
        Reference.reachabilityFence(this);
        return moved;
    }

    /**
     * Moves to the first child that ends after a byte.
     *
     * @param offset the byte
     * @return the child's index (anonymous children counted), or -1, without
     *     moving, when no child ends after it
     * @throws IllegalStateException when the cursor or its tree is closed
     */
    public long gotoFirstChildForByte(int offset) {
        long index = Bridge.morv_tree_cursor_goto_first_child_for_byte(live(), offset);
        Reference.reachabilityFence(this);
        return index;
    }

    /** Deletes the cursor; a second close does nothing, any other use then throws. */
    @Override
    public void close() {
        handle.close();
    }

    private long live() {
        long cursor = handle.get();
        tree.pointer();
        return cursor;
    }

    private long load() {
        Bridge.morv_tree_cursor_current_node(live(), node.address);
        Reference.reachabilityFence(this);
        return node.address;
    }
}
