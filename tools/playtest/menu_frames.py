"""Judges captured frames of three menu screens by regions on the 2048 x 1152 design canvas, scaled
to the frame. Each judge answers (passed, details):

  lan_notice(image)   the empty LAN list: "NO LAN MATCHES FOUND" (near-white) in the band
                      (664, 482, 720, 24) and the search's state (green) in the band
                      (664, 514, 720, 36), each present and centred on the panel's middle
                      (x 1024): the ends of the lit columns lie equally far from it, within
                      CENTRE_TOLERANCE units;
  endpoint_cursor(image)  the Direct Connect field (the selected row's text box, 696, 142, 656,
                      24, dark ink on the teal fill) ends on the text cursor: the line's last
                      MIN_CURSOR_WIDTH units hold ink only on its bottom rows (an underscore),
                      where a digit's or a letter's ink runs up the whole line;
  badge_whole(image)  the system menu's badge (780, 429, 232, 24) at 1280 x 720: its amber text
                      is there from its start and reaches over "PAUSE" (916 to 950), which the
                      badge cut when it was 178 wide ("LIVE MATCH // NO");
  badge_seamless(image)  the same badge, a half-height pill whose halves meet across the middle
                      of its text: in no row inside it are more than a quarter of the pixels
                      darker than its translucent fill (its brighter text is left out);
  badge(image)        both.

Small text is drawn with partial coverage, so pixels are counted by hue rather than by exact
colour.
"""
import collections

import display_capture as display
import title_menu_display as title

PANEL_MIDDLE = 1024
NOTICE = (664, 482, 720, 24)
SEARCH_STATE = (664, 514, 720, 36)
# How far (design units) the two ends of a centred line may lie unequally from the middle: a
# little over a pixel at 960 x 540, for the glyphs' side bearings and the rounding of the scale.
CENTRE_TOLERANCE = 8
MIN_NOTICE_COLUMNS = 40
MIN_STATE_COLUMNS = 30
FIELD_TEXT = (696, 142, 656, 24)
# The cursor: a stroke on the bottom FLAT_ROWS pixel rows of the line, MIN_CURSOR_WIDTH design
# units wide at the least (an underscore at 14 points is about 8).
FLAT_ROWS = 3
MIN_CURSOR_WIDTH = 5
# The badge's text, 12 points from x 788 at 1280 x 720: "LIVE MATCH  //  NO" ends by x 910 and
# "PAUSE" runs from about 916 to 957. The badge was once 178 wide, its text cut at 950 to
# "LIVE MATCH  //  NO". Middle rows only: the rounded ends' outline is amber too, and at mid
# height it stands at the badge's very ends (780 and 958, or 1012).
BADGE_HEAD = (792, 436, 100, 10)
BADGE_TAIL = (916, 436, 34, 10)
MIN_BADGE_COLUMNS = 8
BADGE = (780, 429, 232, 24)
# How much darker or brighter (sum of the three channels) than the badge's fill a pixel is taken
# as a line through it or as its text; the fill's own shading over the card differs by a few.
BADGE_DARKER = 12
# The largest share of a row's pixels other than text that may be darker than the fill: a glyph's
# edge leaves a few, the line where the pill's halves met darkened most of its row (the filter
# drew it unevenly, so it is judged by share rather than by one run).
MAX_BADGE_DARK_SHARE = 0.25


def bright(p):
    return min(p) > 150 and max(p) - min(p) < 60


def greenish(p):
    return p[1] > p[0] + 60 and p[1] > p[2] + 30


def amberish(p):
    """Amber text, however thin: well redder and greener than blue (the badge's own fill is a
    dark amber tint, too dark to count)."""
    return p[0] >= 90 and p[0] - p[2] >= 50 and p[1] - p[2] >= 20


def ink(p):
    """The dark ink of a selected row's text over its teal fill."""
    return p[1] < 140 and sum(p) < 330


def columns(image, rect, predicate):
    """The frame columns inside `rect` (design units) that hold a pixel passing `predicate`, and
    the frame rectangle of the region."""
    x0, y0, x1, y1 = title.to_frame(rect, *image.size)
    pixels = image.load()
    lit = [x for x in range(max(x0, 0), min(x1, image.size[0]))
           if any(predicate(pixels[x, y]) for y in range(max(y0, 0), min(y1, image.size[1])))]
    return lit, (x0, y0, x1, y1)


def to_canvas_x(image, x):
    scale, ox, _ = display.mapping(*image.size)
    return (x - ox) / scale


def centred_line(image, rect, predicate, minimum):
    """(ok, details) of one line that must be present and centred on the panel's middle."""
    lit, _ = columns(image, rect, predicate)
    if len(lit) < minimum:
        return False, f"columns={len(lit)}"
    left = PANEL_MIDDLE - to_canvas_x(image, lit[0])
    right = to_canvas_x(image, lit[-1] + 1) - PANEL_MIDDLE
    ok = abs(left - right) <= CENTRE_TOLERANCE
    return ok, f"columns={len(lit)} left={left:.0f} right={right:.0f}"


def lan_notice(image):
    notice_ok, notice = centred_line(image, NOTICE, bright, MIN_NOTICE_COLUMNS)
    state_ok, state = centred_line(image, SEARCH_STATE, greenish, MIN_STATE_COLUMNS)
    return notice_ok and state_ok, f"notice[{notice}] searchState[{state}]"


def endpoint_cursor(image):
    x0, y0, x1, y1 = title.to_frame(FIELD_TEXT, *image.size)
    pixels = image.load()
    inked = {x: [y for y in range(y0, y1) if ink(pixels[x, y])] for x in range(x0, x1)}
    inked = {x: rows for x, rows in inked.items() if rows}
    if not inked:
        return False, "inkColumns=0"
    top = min(min(rows) for rows in inked.values())
    bottom = max(max(rows) for rows in inked.values())
    # From the text's right end leftward: the columns whose ink lies only on the bottom rows, a
    # flat stroke at the foot of the line; a digit or a letter has ink up its whole height.
    flat = 0
    for x in sorted(inked, reverse=True):
        if min(inked[x]) < bottom - FLAT_ROWS + 1:
            break
        flat += 1
    scale = display.mapping(*image.size)[0]
    ok = bottom - top + 1 >= 2 * FLAT_ROWS and flat >= MIN_CURSOR_WIDTH * scale
    return ok, (f"inkColumns={len(inked)} textRows={top}..{bottom} flatEndColumns={flat}")


def badge_whole(image):
    head, _ = columns(image, BADGE_HEAD, amberish)
    tail, _ = columns(image, BADGE_TAIL, amberish)
    ok = len(head) >= MIN_BADGE_COLUMNS and len(tail) >= MIN_BADGE_COLUMNS
    return ok, f"headColumns={len(head)} tailColumns={len(tail)}"


def badge_seamless(image):
    x0, y0, x1, y1 = title.to_frame((BADGE[0] + title.TAG_EDGE_X, BADGE[1] + title.TAG_EDGE_Y,
                                     BADGE[2] - 2 * title.TAG_EDGE_X,
                                     BADGE[3] - 2 * title.TAG_EDGE_Y), *image.size)
    pixels = image.load()
    # The fill: the commonest brightness inside (the text's edges spread over many values).
    sums = collections.Counter(sum(pixels[x, y]) for y in range(y0, y1) for x in range(x0, x1))
    fill = sums.most_common(1)[0][0]
    worst = 0.0
    for y in range(y0, y1):
        row = [sum(pixels[x, y]) for x in range(x0, x1)]
        ground = [v for v in row if v < fill + BADGE_DARKER]
        dark = sum(1 for v in ground if v <= fill - BADGE_DARKER)
        worst = max(worst, dark / max(len(ground), 1))
    ok = worst <= MAX_BADGE_DARK_SHARE
    return ok, f"badgeDarkRowShare={worst:.2f} badgeFill={fill}"


def badge(image):
    whole_ok, whole = badge_whole(image)
    seamless_ok, seamless = badge_seamless(image)
    return whole_ok and seamless_ok, f"{whole} {seamless}"
