"""Pixel grids and palettes of the half-resolution art: one character is one art pixel, which the
game draws as a 2 x 2 block. '.' is transparent unless a palette gives it a colour."""

OUTLINE = (44, 30, 44)

PLAYER_PALETTE = {
    "k": OUTLINE,
    "H": (74, 46, 30),  # hair
    "S": (255, 212, 170),  # skin
    "c": (250, 160, 150),  # cheeks
    "e": (30, 22, 34),  # eyes
    "m": (200, 70, 70),  # mouth
    "R": (228, 54, 48),  # shirt
    "w": (255, 255, 255),  # shirt stripe
    "W": (240, 242, 250),  # shorts
    "B": (36, 36, 46),  # boots
}

# Feet on the bottom row so the players stand on the lane floor; the top row stays empty because
# the heading pose reads the walking frame one sheet row higher.
PLAYER_STAND = [
    "................",
    ".....kkkkkk.....",
    "....kHHHHHHk....",
    "...kHHHHHHHHk...",
    "...kHHHHHHHHk...",
    "...kHSSSSSSHk...",
    "...kSSeSSeSSk...",
    "...kSSeSSeSSk...",
    "...kcSSSSSSck...",
    "....kSSmmSSk....",
    "....kkRRRRkk....",
    "...kRRRwwRRRk...",
    "..kSkRRRRRRkSk..",
    "..kkkWWWWWWkkk..",
    ".....kSk.kSk....",
    "....kBBk.kBBk...",
]

# the walking frame swings the arms a little and spreads the legs
PLAYER_WALK = PLAYER_STAND[:11] + [
    "..kRRRRwwRRRRk..",
    ".kSkkRRRRRRkkSk.",
    "..kkkWWWWWWkkk..",
    "....kSk...kSk...",
    "...kBBk...kBBk..",
]

BALL_PALETTE = {
    "k": (36, 34, 44),
    "w": (255, 255, 255),
    "g": (196, 204, 222),
    "d": (70, 70, 86),
}

BALL = [
    "................",
    "................",
    "................",
    ".....kkkkkk.....",
    "....kwwwwwwk....",
    "...kwwwwwwwwk...",
    "..kwwwwddwwwwk..",
    "..kdwwddddwwdk..",
    "..kddwwddwwddk..",
    "..kdwwwwwwwwdk..",
    "..kwwwwwwwwwgk..",
    "..kwwwwwwwwggk..",
    "...kwwwddwggk...",
    "....kwddddgk....",
    ".....kkkkkk.....",
    "................",
]

BIRD_PALETTE = {
    "k": OUTLINE,
    "Y": (255, 214, 70),
    "y": (226, 146, 44),
    "w": (255, 248, 226),
    "e": (24, 20, 30),
    "o": (250, 120, 40),
}

BIRD_WINGS_UP = [
    "................",
    "................",
    "...kk...........",
    "...kyk..........",
    "...kyyk...kkk...",
    "....kyyk.kYYYk..",
    "....kyyykYYeYkk.",
    "..kk.kyyYYYYYook",
    ".kyykkYYYYYYYkk.",
    ".kyyyYYYwwwwYk..",
    "..kkYYYwwwwwYk..",
    "....kYYwwwwYk...",
    ".....kkkkkkk....",
    "................",
    "................",
    "................",
]

BIRD_WINGS_DOWN = [
    "................",
    "................",
    "................",
    "................",
    "..........kkk...",
    ".........kYYYk..",
    "........kYYeYkk.",
    "..kk...kYYYYYook",
    ".kyykkkYYYYYYkk.",
    ".kyyyyyyYwwwYk..",
    "..kkyyyyywwwYk..",
    "....kyyyywwYk...",
    ".....kyyyykk....",
    "......kyyk......",
    ".......kk.......",
    "................",
]

BIRD_PERCHED = [
    "................",
    "................",
    "................",
    "................",
    "..........kkk...",
    ".........kYYYk..",
    "........kYYeYkk.",
    "...kkk..kYYYYook",
    "..kyyykkYYYYYkk.",
    ".kyyyyyYYYYYYk..",
    ".kyyyYYYwwwwYk..",
    "..kkyYYwwwwwYk..",
    "....kYYwwwwYk...",
    ".....kkkkkkk....",
    "......o..o......",
    ".....oo.oo......",
]

MARKER_PALETTE = {"k": OUTLINE, "Y": (255, 96, 64), "w": (255, 220, 200)}

# Points right; the ball flips it when the ball is off the left edge.
MARKER = [
    "...kk.....",
    "...kYk....",
    "...kwYk...",
    "kkkkwYYk..",
    "kwwwwYYYk.",
    "kYYYYYYYYk",
    "kYYYYYYYYk",
    "kYYYYYYYk.",
    "kkkkYYYk..",
    "...kYYk...",
    "...kYk....",
    "...kk.....",
]

# ---- avatars: seven kinds (rows of a picker page) in five colours (columns), three pages ----

AVATAR_KINDS = {
    "boy": [
        "................",
        ".....kkkkkk.....",
        "...kkHHHHHHkk...",
        "..kHHHHHHHHHHk..",
        "..kHHhHHHHHhHk..",
        ".kHHSSSSSSSSHHk.",
        ".kHSSSSSSSSSSHk.",
        ".kSSSeSSSSeSSSk.",
        ".kSSSeSSSSeSSSk.",
        ".kcSSSSSSSSSSck.",
        ".kSSSSSmmSSSSSk.",
        "..kSSSSSSSSSSk..",
        "...kkSSSSSSkk...",
        "...kCCkkkkCCk...",
        "..kCCCCCCCCCCk..",
        "..kCCCCCCCCCCk..",
    ],
    "girl": [
        "................",
        ".....kkkkkk.....",
        "...kkHHHHHHkk...",
        "..kHHHHHHHHHHk..",
        ".kHHHHHHHHHHHHk.",
        ".kHHSSSSSSSSHHk.",
        ".kHSSSSSSSSSSHk.",
        "kHHSSeSSSSeSSHHk",
        "kHHSSeSSSSeSSHHk",
        "kHHcSSSSSSSScHHk",
        "kHHSSSSmmSSSSHHk",
        "kHHkSSSSSSSSkHHk",
        "kHhhkkSSSSkkhhHk",
        ".khhkCkkkkCkhhk.",
        "..kkCCCCCCCCkk..",
        "...kCCCCCCCCk...",
    ],
    "cap": [
        "................",
        "................",
        "....kkkkkkkk....",
        "...kHHHHHHHHk...",
        "..kHHHwwwwHHHk..",
        "..kHHHHwwHHHHk..",
        ".khhhhhhhhhhhhk.",
        "..kSSSSSSSSSSk..",
        "..kSSeSSSSeSSk..",
        "..kSSeSSSSeSSk..",
        "..kcSSSSSSSSck..",
        "..kSSSSmmSSSSk..",
        "...kSSSSSSSSk...",
        "....kkSSSSkk....",
        "...kCCCCCCCCk...",
        "..kCCCCCCCCCCk..",
    ],
    "cat": [
        "................",
        "..kk........kk..",
        "..kHk......kHk..",
        "..kHck....kcHk..",
        "..kHHkkkkkkHHk..",
        ".kHHHHHHHHHHHHk.",
        ".kHHHHHHHHHHHHk.",
        ".kHHeeHHHHeeHHk.",
        ".kHHeeHHHHeeHHk.",
        ".kHHHHwwwwHHHHk.",
        "kkHHHwwccwwHHHkk",
        ".kHHHwmwwmwHHHk.",
        "..kHHHwwwwHHHk..",
        "...kkHHHHHHkk...",
        "....kHHHHHHk....",
        "...kHHHHHHHHk...",
    ],
    "bear": [
        "................",
        "..kkk......kkk..",
        ".kHhHk....kHhHk.",
        ".kHHHkkkkkkHHHk.",
        "..kHHHHHHHHHHk..",
        ".kHHHHHHHHHHHHk.",
        ".kHHHHHHHHHHHHk.",
        ".kHHeHHHHHHeHHk.",
        ".kHHeHHHHHHeHHk.",
        ".kHHHHwwwwHHHHk.",
        ".kHHHwwkkwwHHHk.",
        ".kHHHwwwwwwHHHk.",
        ".kHHHHwmmwHHHHk.",
        "..kHHHHHHHHHHk..",
        "...kkHHHHHHkk...",
        "....kHHHHHHk....",
    ],
    "robot": [
        ".......kk.......",
        "......kcck......",
        ".......kk.......",
        "...kkkkkkkkkk...",
        "..kHHHHHHHHHHk..",
        "..kHkkkkkkkkHk..",
        "..kHkCCkkCCkHk..",
        "..kHkCCkkCCkHk..",
        "..kHkkkkkkkkHk..",
        "kkkHHHHHHHHHHkkk",
        "khkHHwkwkwkHHkhk",
        "kkkHHkwkwkwHHkkk",
        "..kHHHHHHHHHHk..",
        "...khhhhhhhhk...",
        "....kkkkkkkk....",
        "................",
    ],
    "frog": [
        "................",
        "...kkk....kkk...",
        "..kwwwk..kwwwk..",
        "..kweekkkkeewk..",
        ".kHkwwkHHkwwkHk.",
        ".kHHkkHHHHkkHHk.",
        ".kHHHHHHHHHHHHk.",
        ".kHHHHHHHHHHHHk.",
        ".kcHHHHHHHHHHck.",
        ".kHkHHHHHHHHkHk.",
        ".kHHkkkkkkkkHHk.",
        "..kHHHHHHHHHHk..",
        "..khwwwwwwwwhk..",
        "...khwwwwwwhk...",
        "....kkkkkkkk....",
        "................",
    ],
}

AVATAR_ORDER = ["boy", "girl", "cap", "cat", "bear", "robot", "frog"]

# Five main colours per kind (the shade 'h' is derived); one column of the picker each.
AVATAR_COLOURS = {
    "boy": [(92, 58, 36), (40, 36, 44), (240, 196, 80), (206, 84, 44), (70, 110, 210)],
    "girl": [(120, 70, 40), (44, 40, 60), (248, 210, 100), (240, 120, 170), (150, 90, 200)],
    "cap": [(226, 52, 52), (50, 100, 220), (60, 170, 80), (250, 200, 40), (60, 60, 70)],
    "cat": [(246, 156, 60), (150, 150, 160), (250, 250, 250), (70, 66, 80), (170, 110, 70)],
    "bear": [(170, 110, 60), (110, 70, 44), (250, 250, 246), (80, 80, 90), (230, 170, 80)],
    "robot": [(190, 200, 214), (230, 190, 70), (90, 150, 230), (230, 90, 80), (110, 200, 120)],
    "frog": [(90, 190, 70), (170, 220, 60), (80, 170, 220), (230, 90, 70), (240, 210, 60)],
}

SKIN_TONES = [(255, 218, 182), (240, 190, 150), (196, 140, 100)]
# clothes per column and page background per page
CLOTHES = [(60, 130, 230), (230, 70, 70), (250, 180, 40), (70, 180, 110), (170, 90, 210)]
PAGE_BACKGROUNDS = [(158, 206, 255), (255, 196, 176), (176, 232, 196)]

UNKNOWN_AVATAR = [
    "................",
    "................",
    "......kkkk......",
    ".....kwwwwk.....",
    "....kwwkkwwk....",
    "....kkk..kwk....",
    ".........kwk....",
    "........kwwk....",
    ".......kwwk.....",
    "......kwwk......",
    "......kwwk......",
    ".......kk.......",
    "......kkkk......",
    "......kwwk......",
    "......kkkk......",
    "................",
]

# A small hand-made font for the loading mark (4 x 6 glyphs, '#' is ink).
LOADING_GLYPHS = {
    "L": ["#...", "#...", "#...", "#...", "#...", "####"],
    "O": [".##.", "#..#", "#..#", "#..#", "#..#", ".##."],
    "A": [".##.", "#..#", "#..#", "####", "#..#", "#..#"],
    "D": ["###.", "#..#", "#..#", "#..#", "#..#", "###."],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", "###"],
    "N": ["#..#", "##.#", "##.#", "#.##", "#.##", "#..#"],
    "G": [".###", "#...", "#...", "#.##", "#..#", ".###"],
}
