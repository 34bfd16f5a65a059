"""Captions printed into the pictures. Where the game picks a picture by the device language there is
a Japanese and an English text, and each picture carries its own language only; pictures the game
shows in every language carry one short caption in short English words, which read well to both."""

JA_EN = {
    "play": ("スタート", "PLAY"),
    "rate": ("評価する", "RATE"),
    "more_short": ("他のアプリ", "MORE"),
    "more_apps": ("他のアプリ", "MORE APPS"),
    "share": ("結果をツイート", "TWEET RESULT"),
    "title_banner": ("ドラッグで2人を動かしてヘディング!", "Drag to move both, head the ball!"),
    "world_rank": ("世界ランク", "WORLD RANK"),
    "review": ("レビュー", "REVIEW"),
    "friends_title": ("フレンドランキング", "FRIENDS RANKING"),
    "recommend": ("おすすめ!", "TRY IT!"),
    "ad_line1": ("ダブルヘッダー", "DOUBLE HEADER"),
    "ad_line2": ("2人でヘディング! 記録に挑戦しよう", "Two players, one drag. Beat your best!"),
    "offline_title": ("オフライン", "OFFLINE"),
    "offline_body": (
        ["インターネットに接続されていません。", "ランキングと対戦は", "接続後に遊べます。"],
        ["You are not connected to the", "internet. Ranking and VS mode", "need a connection."],
    ),
    "howto_title": ("あそびかた", "HOW TO PLAY"),
    "next": ("つぎへ", "NEXT"),
    "play_bonus": ("プレイボーナス!", "PLAY BONUS!"),
    "rank": ("ランク", "RANK"),
    "places": (("1位", "2位", "3位"), ("1st", "2nd", "3rd")),
    "drag": ("ドラッグ", "DRAG"),
    "vs_titles": (("かち!", "まけ", "ひきわけ"), ("YOU WIN!", "YOU LOSE", "DRAW")),
    "options": ("オプション", "OPTIONS"),
    "music": ("BGM", "MUSIC"),
    "sound": ("効果音", "SOUND"),
    "options_hint": ("スイッチをタップして切りかえます", "Tap a switch to turn it on or off"),
    "howto_steps": (
        [
            "画面をドラッグすると",
            "上と下の2人がいっしょに動きます。",
            "落ちてくるボールを頭で",
            "ヘディングしよう!",
            "3回ごとに鳥がやってきます。",
            "さわると逃げていきます。",
            "ボールを下に落とすとゲームオーバー。",
        ],
        [
            "Drag anywhere: the upper and",
            "the lower player move together.",
            "Meet the falling ball with a",
            "player's head to send it up!",
            "Every third header brings a bird;",
            "walk into it to shoo it away.",
            "Drop a ball and the game is over.",
        ],
    ),
}
