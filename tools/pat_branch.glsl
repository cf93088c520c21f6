// KESTA pattern family: branching ("branch").
// 100 "monkey tree": a recursive tree of shapes.
// - Branching: trunks grow from a root; every node fans into CHILDREN over
//   SPREAD degrees, each child SCALE times the parent (TAPER grades that from
//   trunk to tips, ASYMMETRY favours one side, JITTER varies angle and length
//   by a hash of the node), leaning by BEND, bent by CURL in its mode, with a
//   GAP between a parent's tip and its children. The branches sway slowly.
// - Subdivision: the same rules split the plane top-down into nested cells
//   (SCALE is the split ratio, GAP the padding of the terminal cells), which
//   breathe slowly.
// A pixel follows the tree down one path: at every node it draws the node's
// children and descends into the child whose subtree lies nearest, so the
// cost grows with DEPTH x CHILDREN x TRUNKS, not with the node count. With
// OVERLAP off the nearest surface wins (territory) with a soft occlusion
// on both sides of the seam where two nodes meet; with it on the nodes are
// painted root first, like shapes on a canvas: the deepest node that covers
// a pixel lies on top, whole, and casts a soft shadow on what lies beneath
// it (Subdivision's cells never overlap, so there it changes nothing).
// Colour: HSL mode from HUE, CHORD (alternate levels), DRIFT, a vertical
// lightness ramp BOT L -> TOP L and DEPTH DK; otherwise the layer's palette
// or colours by level.

// distance to a node's shape in node units: the node spans y 0..1 with
// width ASPECT; c bends the spline
float brShape(int shape, vec2 q, float asp, float c) {
    float hw = 0.5 * asp;
    vec2 m = q - vec2(0.0, 0.5);
    if (shape == 2) { // ellipse in the node's box
        vec2 r = vec2(max(hw, 1e-3), 0.5);
        float k0 = length(m / r), k1 = length(m / (r * r));
        return k0 * (k0 - 1.0) / max(k1, 1e-6);
    }
    if (shape == 3) // triangle: base at the root, apex at the tip
        return max(-q.y, (abs(q.x) - hw * (1.0 - q.y)) / sqrt(1.0 + hw * hw));
    if (shape == 4) // diamond
        return (abs(m.x) * 0.5 + abs(m.y) * hw - 0.5 * hw) / length(vec2(0.5, hw));
    if (shape == 5) { // spline: x = 2 c y (1 - y), a quadratic bezier root to tip
        float y = clamp(q.y, 0.0, 1.0);
        float x = 2.0 * c * y * (1.0 - y);
        float slope = 2.0 * c * (1.0 - 2.0 * y);
        float d = abs(q.x - x) / sqrt(1.0 + slope * slope);
        d = max(d, length(q - vec2(x, y)) * step(0.0, abs(q.y - y) - 1e-6));
        return d - max(hw * 0.35, 0.01);
    }
    vec2 e = abs(m) - vec2(hw, 0.5); // box
    float box = length(max(e, 0.0)) + min(max(e.x, e.y), 0.0);
    if (shape == 1) return abs(box + 0.04 * min(asp, 1.0)) - 0.04 * min(asp, 1.0);
    return box;
}

// Nearest node found so far: distance (figure units), second distance,
// level, node hash, child position -1..1; with OVERLAP (over) also the top
// node: the deepest one found that reaches the pixel (within aa), the later
// of two at one level, as painted last: its distance, level (-1 none) and
// hash; and the deepest node that lies near the pixel without reaching it
// (within BR_SHADOW), which shades the pixel when it lies above the top one.
struct BrHit { float d, d2, level, id, u; bool over; float aa, td, tl, tid, sd, sl; };

const float BR_SHADOW = 0.08; // the width of a seam's shade, figure units

void brTake(inout BrHit h, float d, float level, float id, float u) {
    if (d < h.d) { h.d2 = h.d; h.d = d; h.level = level; h.id = id; h.u = u; }
    else h.d2 = min(h.d2, d);
    if (!h.over) return;
    if (d < h.aa) {
        if (level >= h.tl) { h.td = d; h.tl = level; h.tid = id; }
    } else if (d < h.aa + BR_SHADOW && (level > h.sl || (level == h.sl && d < h.sd))) {
        h.sd = d; h.sl = level;
    }
}

// The colour of a node (rgb, HSL mode only) and its grey value (a): yf is
// the pixel's height in the figure 0..1.
vec4 brShade(int i, float level, float id, float fdepth, int mode, float yf, float t) {
    float lf = fdepth > 1.0 ? level / (fdepth - 1.0) : 0.0;
    if (slotI(i, LB_SIERP_HSL) != 0) {
        float hue = slotF(i, LB_SIERP_BASE_HUE) + slotF(i, LB_SIERP_COLOR_CHORD) * mod(level, 2.0)
                  + slotF(i, LB_SIERP_DRIFT) * (level * 12.0 + (id - 0.5) * (mode == 1 ? 150.0 : 50.0) + t * 8.0);
        float light = mix(slotF(i, LB_SIERP_BOT_L), slotF(i, LB_SIERP_TOP_L), yf) * 0.01;
        light *= 1.0 - clamp(slotF(i, LB_SIERP_DEPTH), 0.0, 1.0) * 0.7 * lf;
        vec3 rgb = hsl2rgb(vec3(hue / 360.0, 0.75, clamp(light, 0.0, 1.0)));
        return vec4(rgb, luma(rgb));
    }
    return vec4(vec3(0.0), 0.55 + 0.45 * (1.0 - 0.6 * lf));
}

float familyValue(in Layer L, in Pat P) {
    int i = L.idx;
    float t = P.t;
    int depth = clamp(slotI(i, LB_SIERP_TESS), 1, 25);
    int kids = clamp(slotI(i, LB_BRANCH_CHILDREN), 2, 4);
    int shape = clamp(slotI(i, LB_BRANCH_SHAPE), 0, 5);
    int mode = slotI(i, LB_BRANCH_MODE);
    int trunks = clamp(slotI(i, LB_BRANCH_TRUNKS), 1, 4);
    int curlMode = slotI(i, LB_BRANCH_CURL_MODE);
    float spread = radians(slotF(i, LB_BRANCH_SPREAD));          // degrees on the card
    // toward a full circle the outer children would meet behind the node:
    // they share the circle evenly instead (360 degrees, two children: a T)
    spread *= mix(1.0, float(kids - 1) / float(kids), smoothstep(PI, TAU, spread));
    float bend = radians(slotF(i, LB_SIERP_ROT));
    float scale = clamp(slotF(i, LB_BRANCH_SCALE), 0.1, 0.95);
    float taper = clamp(slotF(i, LB_SIERP_ASYM_C), -1.0, 1.0);
    float gap = clamp(slotF(i, LB_BRANCH_GAP), 0.0, 0.5);
    float asp = clamp(slotF(i, LB_BRANCH_ASPECT), 0.05, 4.0);
    float asym = clamp(slotF(i, LB_SIERP_ASYM_A), -1.0, 1.0);
    float jit = clamp(slotF(i, LB_SIERP_ASYM_B), 0.0, 0.8);
    float curl = clamp(slotF(i, LB_BRANCH_CURL), -3.0, 3.0);
    float fdepth = float(depth);

    // the figure fills about the view's height at SIZE 0.9; FREQ above HOME shrinks it
    float unit = max(L.size, 0.01) / 0.9 * max(L.home, 0.01) / max(L.freq, 0.01);
    vec2 pw = P.w / unit;                            // figure space: the view is about 5 high
    float aa = P.pxw / unit;

    BrHit h;
    h.d = 1e9; h.d2 = 1e9; h.level = 0.0; h.id = 0.0; h.u = 0.0;
    h.over = slotI(i, LB_BRANCH_OVERLAP) != 0; // OVERLAP
    h.aa = aa; h.td = 1e9; h.tl = -1.0; h.tid = 0.0; h.sd = 1e9; h.sl = -1.0;
    float ext = 2.2;

    if (mode == 1) {
        // Subdivision: split a box top-down, alternating the axis
        vec2 hs = vec2(2.3 * max(uAspect, 0.2), 2.3);
        vec2 c = vec2(0.0);
        vec2 q = pw;
        float id = 0.37, lastU = 0.0;
        for (int l = 0; l < OPAQUE(depth); ++l) {
            if (min(hs.x, hs.y) < aa * 3.0) break;       // cells under a few pixels stay whole
            int ax = hs.x >= hs.y ? 0 : 1;
            float len = 2.0 * hs[ax];
            float x = q[ax] - (c[ax] - hs[ax]);          // 0..len along the axis
            float flip = hash11(id * 7.31) < 0.5 ? 1.0 : -1.0;
            // part weights: the first part takes SCALE, the rest share the remainder
            float start = 0.0, wsel = 1.0, usel = 0.0;
            float total = 0.0;
            for (int k = 0; k < OPAQUE(kids); ++k) {
                float fk = float(k);
                float u = kids > 1 ? 2.0 * fk / float(kids - 1) - 1.0 : 0.0;
                float wk = (k == 0 ? scale : (1.0 - scale) / float(kids - 1));
                wk *= 1.0 + 0.6 * asym * u * flip + jit * (hash11(id * 3.7 + fk * 1.31) - 0.5) * 1.2;
                wk *= 1.0 + 0.08 * sin(t * 0.5 + id * 9.0 + fk * 2.1);
                total += max(wk, 0.03);
            }
            float acc = 0.0;
            float xs = flip > 0.0 ? x : len - x;
            int sel = kids - 1;
            for (int k = 0; k < OPAQUE(kids); ++k) {
                float fk = float(k);
                float u = kids > 1 ? 2.0 * fk / float(kids - 1) - 1.0 : 0.0;
                float wk = (k == 0 ? scale : (1.0 - scale) / float(kids - 1));
                wk *= 1.0 + 0.6 * asym * u * flip + jit * (hash11(id * 3.7 + fk * 1.31) - 0.5) * 1.2;
                wk *= 1.0 + 0.08 * sin(t * 0.5 + id * 9.0 + fk * 2.1);
                float part = max(wk, 0.03) / total * len;
                if (sel == kids - 1 && xs < acc + part && k < kids - 1) { sel = k; start = acc; wsel = part; usel = u; }
                if (k == kids - 1 && sel == kids - 1) { start = acc; wsel = part; usel = u; }
                acc += part;
            }
            float lo = flip > 0.0 ? start : len - start - wsel;
            c[ax] = c[ax] - hs[ax] + lo + 0.5 * wsel;
            hs[ax] = 0.5 * wsel;
            id = hash11(id * 17.13 + float(sel) * 3.1 + float(l) * 0.71) + 0.01;
            lastU = usel;
        }
        // the terminal cell: padded, stretched by ASPECT (0.5 fills it), turned by CURL
        float pad = 1.0 - 2.0 * gap;
        vec2 box = hs * max(pad, 0.02) * vec2(min(1.0, asp * 2.0), min(1.0, 0.5 / asp));
        vec2 lq = q - c;
        float cdir = curlMode == 1 ? 1.0 : (curlMode == 2 ? (mod(fdepth, 2.0) < 0.5 ? 1.0 : -1.0) : sign(lastU + 1e-3));
        lq = rot2(curl * 0.25 * cdir) * lq;
        // node space: y 0..1 over the box height, width ratio from the box
        vec2 nq = vec2(lq.x / (2.0 * box.y), lq.y / (2.0 * box.y) + 0.5);
        float nd = brShape(shape, nq, box.x / box.y, curl * 0.3 * cdir) * 2.0 * box.y;
        brTake(h, nd, fdepth - 1.0, id, lastU);
        ext = 2.3;
    } else {
        // Branching: total reach of a trunk's tree in trunk lengths
        float reach = 0.0, s = 1.0;
        for (int l = 0; l < OPAQUE(depth); ++l) {
            reach += s * (1.0 + gap);
            s *= clamp(scale * (1.0 + taper * 0.4 * float(l) / max(fdepth - 1.0, 1.0)), 0.05, 0.97);
        }
        // one trunk stands on the ground; several grow out of the centre
        float trunkLen = trunks == 1 ? 4.3 / max(reach, 1e-3) : 2.2 / max(reach, 1e-3);
        vec2 root = trunks == 1 ? vec2(0.0, -2.2) : vec2(0.0);
        for (int j = 0; j < OPAQUE(trunks); ++j) {
            float ta = TAU * float(j) / float(trunks);
            vec2 q = rot2(ta) * (pw - root) / trunkLen;  // trunk j points up
            float S = trunkLen;
            float id = 0.37 + float(j) * 0.11;
            float u0 = 0.0;
            brTake(h, brShape(shape, q, asp, curl * 0.3) * S, 0.0, id, 0.0);
            for (int l = 1; l < OPAQUE(depth); ++l) {
                float fl = float(l);
                float lf = (fl - 1.0) / max(fdepth - 1.0, 1.0);
                float sl = scale * (1.0 + taper * 0.4 * lf);
                float cdirLevel = curlMode == 2 ? (mod(fl, 2.0) < 0.5 ? 1.0 : -1.0) : 1.0;
                float best = 1e9;
                vec2 bq = q;
                float bs = 1.0, bid = id, bu = 0.0;
                vec2 base = q - vec2(0.0, 1.0 + gap);
                for (int k = 0; k < OPAQUE(kids); ++k) {
                    float fk = float(k);
                    float u = 2.0 * fk / float(kids - 1) - 1.0;
                    float hk = hash11(id * 13.71 + fk * 2.39 + fl * 0.57);
                    float cdir = curlMode == 0 ? (abs(u) < 1e-3 ? 0.0 : -sign(u)) : cdirLevel;
                    float a = -u * spread * 0.5 + bend + curl * 0.35 * cdir
                            + 0.05 * sin(t * 0.8 + fl * 0.7 + hk * 6.0)
                            + jit * (hk - 0.5) * 0.9;
                    float sk = clamp(sl * (1.0 + 0.5 * asym * u) * (1.0 + jit * (hash11(hk * 7.7) - 0.5) * 0.6), 0.05, 0.97);
                    vec2 qk = rot2(a) * base / sk;
                    float kid = hash11(id * 5.31 + fk * 1.7 + fl) + 0.01;
                    brTake(h, brShape(shape, qk, asp, curl * 0.3 * cdir) * S * sk, fl, kid, u);
                    // how near this child's subtree is: a capsule over its reach
                    vec2 cq = qk - vec2(0.0, clamp(qk.y, 0.0, reach * 0.55));
                    float est = (length(cq) - reach * 0.3) * sk;
                    if (est < best) { best = est; bq = qk; bs = sk; bid = kid; bu = u; }
                }
                q = bq;
                S *= bs;
                id = bid;
                u0 = bu;
            }
        }
        ext = 2.3;
    }

    float cov = 1.0 - smoothstep(-aa, aa, h.d);
    float yf = clamp(0.5 + pw.y / (2.0 * ext), 0.0, 1.0);
    vec4 s = brShade(i, h.level, h.id, fdepth, mode, yf, t);
    g_span = h.level + h.id;
    float ao = 1.0;
    if (h.over) {
        // overlap: the top node over what lies beneath, by its own cover
        float top = h.tl >= 0.0 ? clamp((1.0 - smoothstep(-aa, aa, h.td)) / max(cov, 1e-4), 0.0, 1.0) : 0.0;
        if (top > 0.0) {
            s = mix(s, brShade(i, h.tl, h.tid, fdepth, mode, yf, t), top);
            if (top > 0.5) g_span = h.tl + h.tid;
        }
        // the shadow of a deeper node lying over this one
        if (h.sl > h.tl) ao = mix(0.6, 1.0, smoothstep(0.0, BR_SHADOW, h.sd - aa));
    } else {
        // territory: a soft shade where another node's surface is near
        ao = mix(0.6, 1.0, smoothstep(0.0, BR_SHADOW, h.d2 - h.d));
    }
    if (slotI(i, LB_SIERP_HSL) != 0) {
        vec3 rgb = s.rgb * ao;
        g_direct = vec4(rgb * clamp(L.amp, 0.0, 2.0), cov);
        return cov * luma(rgb);
    }
    return cov * ao * s.a * clamp(L.amp, 0.0, 2.0);
}
