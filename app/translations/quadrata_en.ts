<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="ja">
<context>
    <name>About</name>
    <message>
        <source>使用しているライブラリ:</source>
        <translation>Built with:</translation>
    </message>
    <message>
        <source>%1 について</source>
        <translation>About %1</translation>
    </message>
    <message>
        <source>バージョン %1</source>
        <translation>Version %1</translation>
    </message>
    <message>
        <source>写真をまっすぐにして切り出します。</source>
        <translation>Straightens and cuts out photographs.</translation>
    </message>
</context>
<context>
    <name>Commands</name>
    <message>
        <source>開く(&amp;O)</source>
        <translation>&amp;Open...</translation>
    </message>
    <message>
        <source>保存(&amp;S)</source>
        <translation>&amp;Save...</translation>
    </message>
    <message>
        <source>終了(&amp;X)</source>
        <translation>E&amp;xit</translation>
    </message>
    <message>
        <source>コピー(&amp;C)</source>
        <translation>&amp;Copy</translation>
    </message>
    <message>
        <source>貼り付け(&amp;P)</source>
        <translation>&amp;Paste</translation>
    </message>
    <message>
        <source>右90度 回転(&amp;R)</source>
        <translation>Turn &amp;Right 90°</translation>
    </message>
    <message>
        <source>左90度 回転(&amp;L)</source>
        <translation>Turn &amp;Left 90°</translation>
    </message>
    <message>
        <source>&amp;Preview</source>
        <translation>&amp;Preview</translation>
    </message>
    <message>
        <source>標準(&amp;Default)</source>
        <translation>&amp;Default</translation>
    </message>
    <message>
        <source>このソフトウェアについて(&amp;A)</source>
        <translation>&amp;About Quadrata</translation>
    </message>
    <message>
        <source>「○色っぽい」(&amp;C)</source>
        <translation>One &amp;Colour Only</translation>
    </message>
    <message>
        <source>480 x N</source>
        <translation>480 x N</translation>
    </message>
    <message>
        <source>640 x N</source>
        <translation>640 x N</translation>
    </message>
    <message>
        <source>800 x N</source>
        <translation>800 x N</translation>
    </message>
    <message>
        <source>1000 x N</source>
        <translation>1000 x N</translation>
    </message>
    <message>
        <source>1200 x N</source>
        <translation>1200 x N</translation>
    </message>
    <message>
        <source>1600 x N</source>
        <translation>1600 x N</translation>
    </message>
    <message>
        <source>2000 x N</source>
        <translation>2000 x N</translation>
    </message>
    <message>
        <source>2400 x N</source>
        <translation>2400 x N</translation>
    </message>
    <message>
        <source>ActionViewRGBShiftLeft</source>
        <translation>Shift Colours Left</translation>
    </message>
    <message>
        <source>ActionViewRGBShiftRight</source>
        <translation>Shift Colours Right</translation>
    </message>
    <message>
        <source>Mix 2 others</source>
        <translation>Mix Two Others</translation>
    </message>
    <message>
        <source>白黒(&amp;K)</source>
        <translation>Blac&amp;k and White</translation>
    </message>
    <message>
        <source>鮮やか(&amp;Vivid)</source>
        <translation>&amp;Vivid</translation>
    </message>
    <message>
        <source>まったり(&amp;Mattari)</source>
        <translation>&amp;Mellow (Mattari)</translation>
    </message>
    <message>
        <source>みやび(&amp;J)</source>
        <translation>Elegant (Miyabi) (&amp;J)</translation>
    </message>
    <message>
        <source>セピア(Sepia)</source>
        <translation>Sepia</translation>
    </message>
    <message>
        <source>鶯(Uguisu)</source>
        <translation>Warbler Green (Uguisu)</translation>
    </message>
    <message>
        <source>深海(Deep Ocean)</source>
        <translation>Deep Ocean</translation>
    </message>
    <message>
        <source>Deep Red</source>
        <translation>Deep Red</translation>
    </message>
    <message>
        <source>Deep Green</source>
        <translation>Deep Green</translation>
    </message>
    <message>
        <source>Deep Blue</source>
        <translation>Deep Blue</translation>
    </message>
    <message>
        <source>Deep Yellow</source>
        <translation>Deep Yellow</translation>
    </message>
    <message>
        <source>Deep3Colors</source>
        <translation>Deep Three Colours</translation>
    </message>
    <message>
        <source>出力画像の表示フィルター設定(&amp;F)</source>
        <translation>Output &amp;Filter Window</translation>
    </message>
    <message>
        <source>背景色の設定(&amp;B)</source>
        <translation>&amp;Background Colour...</translation>
    </message>
    <message>
        <source>Action_SrcDst</source>
        <translation>Switch Source and Output</translation>
    </message>
    <message>
        <source>3000 x N</source>
        <translation>3000 x N</translation>
    </message>
    <message>
        <source>3600 x N</source>
        <translation>3600 x N</translation>
    </message>
    <message>
        <source>Full Size</source>
        <translation>Full Size</translation>
    </message>
    <message>
        <source>Plain Copy</source>
        <translation>Plain Copy</translation>
    </message>
    <message>
        <source>180度 回転</source>
        <translation>Turn 180°</translation>
    </message>
    <message>
        <source>垂直 反転(&amp;V)</source>
        <translation>Flip &amp;Vertically</translation>
    </message>
    <message>
        <source>水平 反転(&amp;H)</source>
        <translation>Flip &amp;Horizontally</translation>
    </message>
    <message>
        <source>変形ポイント(&amp;W)</source>
        <translation>&amp;Warp Markers</translation>
    </message>
    <message>
        <source>制限しない(&amp;F)</source>
        <translation>&amp;Free</translation>
    </message>
    <message>
        <source>16:9</source>
        <translation>16:9</translation>
    </message>
    <message>
        <source>3:2</source>
        <translation>3:2</translation>
    </message>
    <message>
        <source>4:3</source>
        <translation>4:3</translation>
    </message>
    <message>
        <source>正方形(&amp;S)</source>
        <translation>&amp;Square</translation>
    </message>
    <message>
        <source>3:4</source>
        <translation>3:4</translation>
    </message>
    <message>
        <source>2:3</source>
        <translation>2:3</translation>
    </message>
    <message>
        <source>9:16</source>
        <translation>9:16</translation>
    </message>
    <message>
        <source>無し(None)</source>
        <translation>None</translation>
    </message>
    <message>
        <source>弱 (&amp;L)</source>
        <translation>&amp;Light</translation>
    </message>
    <message>
        <source>中 (&amp;M)</source>
        <translation>&amp;Medium</translation>
    </message>
    <message>
        <source>強 (&amp;H)</source>
        <translation>&amp;Hard</translation>
    </message>
    <message>
        <source>Heavy</source>
        <translation>Heavy</translation>
    </message>
    <message>
        <source>Ex-Heavy</source>
        <translation>Ex-Heavy</translation>
    </message>
    <message>
        <source>切出し枠(&amp;C)</source>
        <translation>&amp;Cut-Out Frame</translation>
    </message>
    <message>
        <source>切出し中の画像表示の負荷軽減</source>
        <translation>Lighter Source View for Slow Computers</translation>
    </message>
    <message>
        <source>変形ポイントと切出し枠の位置をリセット(&amp;R)</source>
        <translation>&amp;Reset Markers and Frame</translation>
    </message>
    <message>
        <source>&amp;Color Effect</source>
        <translation>&amp;Colour Effect</translation>
    </message>
    <message>
        <source>切出し枠の縦横比の制限(&amp;A)</source>
        <translation>Frame &amp;Aspect Ratio</translation>
    </message>
    <message>
        <source>切出し時のピクセル強調(&amp;E)</source>
        <translation>Pixel &amp;Enhancing on Make</translation>
    </message>
    <message>
        <source>保存時のフィルター(&amp;F)</source>
        <translation>&amp;Filters for Saving...</translation>
    </message>
    <message>
        <source>保存時の設定(&amp;P)</source>
        <translation>Save &amp;Parameters...</translation>
    </message>
    <message>
        <source>ファイル(&amp;F)</source>
        <translation>&amp;File</translation>
    </message>
    <message>
        <source>編集(&amp;E)</source>
        <translation>&amp;Edit</translation>
    </message>
    <message>
        <source>切出し(&amp;M)</source>
        <translation>&amp;Make</translation>
    </message>
    <message>
        <source>表示(&amp;V)</source>
        <translation>&amp;View</translation>
    </message>
    <message>
        <source>オプション(&amp;O)</source>
        <translation>&amp;Options</translation>
    </message>
    <message>
        <source>ヘルプ(&amp;H)</source>
        <translation>&amp;Help</translation>
    </message>
    <message>
        <source>切出し中の画像</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>出力画像</source>
        <translation>Output</translation>
    </message>
    <message>
        <source>元に戻す(&amp;U)</source>
        <translation>&amp;Undo</translation>
    </message>
    <message>
        <source>やり直し(&amp;Y)</source>
        <translation>Red&amp;o</translation>
    </message>
    <message>
        <source>被写体の四隅(&amp;J)</source>
        <translation>Sub&amp;ject Corners</translation>
    </message>
    <message>
        <source>四隅を検出(&amp;D)</source>
        <translation>&amp;Detect Corners</translation>
    </message>
    <message>
        <source>拡大表示(&amp;I)</source>
        <translation>Zoom &amp;In</translation>
    </message>
    <message>
        <source>縮小表示(&amp;O)</source>
        <translation>Zoom &amp;Out</translation>
    </message>
    <message>
        <source>全体を表示(&amp;T)</source>
        <translation>Fi&amp;t to View</translation>
    </message>
    <message>
        <source>四隅の補間(&amp;B)</source>
        <translation>&amp;Bilinear (Corners)</translation>
    </message>
    <message>
        <source>遠近(&amp;P)</source>
        <translation>&amp;Perspective</translation>
    </message>
    <message>
        <source>推定した本来の比(&amp;E)</source>
        <translation>&amp;Estimated</translation>
    </message>
    <message>
        <source>実寸(&amp;R)...</source>
        <translation>&amp;Real Size...</translation>
    </message>
    <message>
        <source>変形モデル(&amp;W)</source>
        <translation>&amp;Warp Model</translation>
    </message>
    <message>
        <source>次のページ(&amp;N)</source>
        <translation>&amp;Next Page</translation>
    </message>
    <message>
        <source>前のページ(&amp;P)</source>
        <translation>&amp;Previous Page</translation>
    </message>
    <message>
        <source>次の要確認ページ(&amp;W)</source>
        <translation>Next Page to Re&amp;view</translation>
    </message>
    <message>
        <source>ページの束をマニフェストに保存(&amp;M)...</source>
        <translation>Save Pages as &amp;Manifest...</translation>
    </message>
    <message>
        <source>PDFとして保存(&amp;F)...</source>
        <translation>Save as &amp;PDF...</translation>
    </message>
    <message>
        <source>このページを確定して次へ(&amp;A)</source>
        <translation>&amp;Accept Page and Go On</translation>
    </message>
    <message>
        <source>すべてのページに適用(&amp;L)</source>
        <translation>App&amp;ly to All Pages</translation>
    </message>
    <message>
        <source>配置だけをすべてのページに適用(&amp;C)</source>
        <translation>Apply Pla&amp;cement to All Pages</translation>
    </message>
    <message>
        <source>出力の設定だけをすべてのページに適用(&amp;O)</source>
        <translation>Apply &amp;Output Settings to All Pages</translation>
    </message>
    <message>
        <source>以降のページに適用(&amp;F)</source>
        <translation>Apply to the &amp;Following Pages</translation>
    </message>
    <message>
        <source>配置を適用して近くを検出し直す(&amp;D)</source>
        <translation>Apply Placement and &amp;Detect Again Nearby</translation>
    </message>
    <message>
        <source>ページを左に回す(&amp;T)</source>
        <translation>&amp;Turn Page Left</translation>
    </message>
    <message>
        <source>ページを右に回す(&amp;I)</source>
        <translation>Turn Page R&amp;ight</translation>
    </message>
    <message>
        <source>ページを束から外す(&amp;R)</source>
        <translation>&amp;Remove Page from Stack</translation>
    </message>
    <message>
        <source>すべてのページを作成して保存(&amp;M)...</source>
        <translation>&amp;Make and Save All Pages...</translation>
    </message>
    <message>
        <source>すべてのページをPDFとして保存(&amp;P)...</source>
        <translation>Save All Pages as &amp;PDF...</translation>
    </message>
    <message>
        <source>マニフェストからページの束を開く(&amp;K)...</source>
        <translation>Open Stac&amp;k from Manifest...</translation>
    </message>
    <message>
        <source>補正しない(&amp;N)</source>
        <translation>&amp;None</translation>
    </message>
    <message>
        <source>水平だけ(&amp;L)</source>
        <translation>&amp;Level</translation>
    </message>
    <message>
        <source>垂直(&amp;V)</source>
        <translation>&amp;Vertical</translation>
    </message>
    <message>
        <source>垂直と水平(&amp;F)</source>
        <translation>&amp;Full</translation>
    </message>
    <message>
        <source>自動(&amp;A)</source>
        <translation>&amp;Auto</translation>
    </message>
    <message>
        <source>ガイド線を引く(&amp;G)</source>
        <translation>Draw &amp;Guides</translation>
    </message>
    <message>
        <source>ガイド線を消す(&amp;C)</source>
        <translation>&amp;Clear Guides</translation>
    </message>
    <message>
        <source>余白が出ないように切り抜く(&amp;R)</source>
        <translation>C&amp;rop Without Empty Corners</translation>
    </message>
    <message>
        <source>線で垂直補正(&amp;U)</source>
        <translation>&amp;Upright from Lines</translation>
    </message>
    <message>
        <source>ページ(&amp;G)</source>
        <translation>Pa&amp;ges</translation>
    </message>
    <message>
        <source>曲がったページ(&amp;C)</source>
        <translation>&amp;Curved Page</translation>
    </message>
    <message>
        <source>分けない(&amp;N)</source>
        <translation>&amp;Whole Spread</translation>
    </message>
    <message>
        <source>左ページ(&amp;L)</source>
        <translation>&amp;Left Page</translation>
    </message>
    <message>
        <source>右ページ(&amp;R)</source>
        <translation>&amp;Right Page</translation>
    </message>
    <message>
        <source>検出した文字行を表示(&amp;L)</source>
        <translation>Show Fitted Text &amp;Lines</translation>
    </message>
    <message>
        <source>見開きを分ける(&amp;S)</source>
        <translation>&amp;Split Spread</translation>
    </message>
</context>
<context>
    <name>Messages</name>
    <message>
        <source>Unknown error</source>
        <translation>Unknown error</translation>
    </message>
    <message>
        <source>Picture.Graphic is Empty</source>
        <translation>The picture on the clipboard is empty.</translation>
    </message>
    <message>
        <source>Exifの画像回転情報（&quot;Orientation&quot;）を参考に画像を回転しますか？</source>
        <translation>The photo&apos;s Exif data (&quot;Orientation&quot;) says it was taken turned. Turn it upright?</translation>
    </message>
    <message>
        <source>Only picture files (JPEG, HEIF, WebP, TIFF, PNG, BMP) are accepted</source>
        <translation>Only pictures (JPEG, HEIF, WebP, TIFF, PNG, BMP) can be dropped here.</translation>
    </message>
    <message>
        <source>Page 1 of %1 is open</source>
        <translation>Page 1 of %1 is open; quadrata-cli makes one output per page.</translation>
    </message>
    <message>
        <source>Failure: Save<byte value="xd"/>
DstBitmap is empty</source>
        <translation>There is nothing to save yet.
Make the output first (Make menu).</translation>
    </message>
    <message>
        <source>Error:<byte value="xd"/>
UpdateSumbnail function</source>
        <translation>The Exif data and thumbnail of the saved file could not be updated.</translation>
    </message>
    <message>
        <source>SrcBitmap.Size = %1 x %2<byte value="xd"/>
%3, %4, %5, %6<byte value="xd"/>
</source>
        <translation>Photo size: %1 x %2
Frame: %3, %4, %5, %6
</translation>
    </message>
    <message>
        <source>変形の制御点をリセットしますか？</source>
        <translation>Reset the warp markers to the photo&apos;s corners?</translation>
    </message>
    <message>
        <source>DstBitmap.Size = %1 x %2</source>
        <translation>Output size: %1 x %2 pixels</translation>
    </message>
    <message>
        <source>背景色の変更</source>
        <translation>Change Background Colour</translation>
    </message>
    <message>
        <source>背景色を変更すると[出力画像]がクリアされます。<byte value="xd"/>
実行しますか？</source>
        <translation>Changing the background colour clears the output.
Change it?</translation>
    </message>
    <message>
        <source>角の微調整</source>
        <translation>Nudge Corner</translation>
    </message>
    <message>
        <source>角の移動</source>
        <translation>Move Corner</translation>
    </message>
    <message>
        <source>モードの切り替え</source>
        <translation>Switch Mode</translation>
    </message>
    <message>
        <source>縦横比の選択</source>
        <translation>Aspect Ratio</translation>
    </message>
    <message>
        <source>実寸の指定</source>
        <translation>Real Size</translation>
    </message>
    <message>
        <source>実寸</source>
        <translation>Real Size</translation>
    </message>
    <message>
        <source>幅:</source>
        <translation>Width:</translation>
    </message>
    <message>
        <source>高さ:</source>
        <translation>Height:</translation>
    </message>
    <message>
        <source>単位:</source>
        <translation>Unit:</translation>
    </message>
    <message>
        <source>実寸 %1 x %2 mm</source>
        <translation>Real size %1 x %2 mm</translation>
    </message>
    <message>
        <source>位置のリセット</source>
        <translation>Reset</translation>
    </message>
    <message>
        <source>切出し枠の移動</source>
        <translation>Move Frame</translation>
    </message>
    <message>
        <source>切出し枠の微調整</source>
        <translation>Nudge Frame</translation>
    </message>
    <message>
        <source>変形ポイントの移動</source>
        <translation>Move Marker</translation>
    </message>
    <message>
        <source>変形ポイントの微調整</source>
        <translation>Nudge Markers</translation>
    </message>
    <message>
        <source>水平 反転</source>
        <translation>Mirror Horizontally</translation>
    </message>
    <message>
        <source>垂直 反転</source>
        <translation>Mirror Vertically</translation>
    </message>
    <message>
        <source>回転</source>
        <translation>Turn</translation>
    </message>
    <message>
        <source>この四隅は変形ポイントで表せません。変形ポイントはそのままです。</source>
        <translation>These corners cannot be shown with markers; the markers stay where they were.</translation>
    </message>
    <message>
        <source>推定の縦横比 %1 : 1</source>
        <translation>Estimated ratio %1 : 1</translation>
    </message>
    <message>
        <source>四隅を検出しています...</source>
        <translation>Detecting corners...</translation>
    </message>
    <message>
        <source>四隅の検出に自信がありません。確認してください。</source>
        <translation>The detector is unsure of these corners: please check them.</translation>
    </message>
    <message>
        <source>被写体が見つかりません。四隅は内側の長方形にあります。</source>
        <translation>No subject found: the handles are on an inset rectangle.</translation>
    </message>
    <message>
        <source>四隅の検出</source>
        <translation>Detect Corners</translation>
    </message>
    <message>
        <source>変形モデルの選択</source>
        <translation>Warp Model</translation>
    </message>
    <message>
        <source>写真を開く（Ctrl+O）か、ここにドロップしてください</source>
        <translation>Open a photo (Ctrl+O) or drop one here</translation>
    </message>
    <message>
        <source>この写真のデータは壊れているか途中で切れています。読めなかった部分は灰色になります。</source>
        <translation>This photo&apos;s data is damaged or cut short. The part that could not be read shows grey.</translation>
    </message>
    <message>
        <source>読めた部分だけで開きますか？ キャンセルすると今の写真のままです。</source>
        <translation>Open it with what could be read? Cancel keeps the current photo.</translation>
    </message>
    <message>
        <source>これは開いている元の写真のファイルです。上書きすると元の写真は失われます。本当に上書きしますか？</source>
        <translation>This is the file of the photo you opened. Replacing it loses the original photo. Replace it anyway?</translation>
    </message>
    <message>
        <source>写真: %1 x %2 ピクセル</source>
        <translation>Photo: %1 x %2 pixels</translation>
    </message>
    <message>
        <source>待機中</source>
        <translation>waiting</translation>
    </message>
    <message>
        <source>検出中</source>
        <translation>detecting</translation>
    </message>
    <message>
        <source>検出済み</source>
        <translation>found</translation>
    </message>
    <message>
        <source>要確認</source>
        <translation>to review</translation>
    </message>
    <message>
        <source>手動で調整</source>
        <translation>adjusted by hand</translation>
    </message>
    <message>
        <source>作成済み</source>
        <translation>made</translation>
    </message>
    <message>
        <source>保存済み</source>
        <translation>saved</translation>
    </message>
    <message>
        <source>失敗</source>
        <translation>failed</translation>
    </message>
    <message>
        <source>マニフェスト (*.jsonl)</source>
        <translation>Manifest (*.jsonl)</translation>
    </message>
    <message>
        <source>%1 ページを %2 に保存しました</source>
        <translation>%1 pages saved to %2</translation>
    </message>
    <message>
        <source>PDFとして保存</source>
        <translation>Save as PDF</translation>
    </message>
    <message>
        <source>PDFを保存しました: %1</source>
        <translation>PDF saved: %1</translation>
    </message>
    <message>
        <source>PDFを保存できません:
%1</source>
        <translation>The PDF could not be saved:
%1</translation>
    </message>
    <message>
        <source>PDFを保存しています...</source>
        <translation>Saving the PDF...</translation>
    </message>
    <message>
        <source>中止</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>文字認識（OCR）で検索できる文字を重ねる</source>
        <translation>Add a searchable text layer (OCR)</translation>
    </message>
    <message>
        <source>言語 (eng, jpn, eng+jpn...):</source>
        <translation>Languages (eng, jpn, eng+jpn...):</translation>
    </message>
    <message>
        <source>ほかのページに適用しました</source>
        <translation>Applied to the other pages</translation>
    </message>
    <message>
        <source>被写体の四隅で配置したページから適用できます（表示 → 被写体の四隅）</source>
        <translation>Only a page placed by its subject corners can be applied this way (View → Subject Corners)</translation>
    </message>
    <message>
        <source>このマニフェストにはページがありません: %1</source>
        <translation>This manifest has no pages: %1</translation>
    </message>
    <message>
        <source>マニフェストの次の行は読めませんでした:</source>
        <translation>These lines of the manifest could not be read:</translation>
    </message>
    <message>
        <source>フォルダーがありません: %1</source>
        <translation>No such folder: %1</translation>
    </message>
    <message>
        <source>ファイル名の形が正しくありません: %1</source>
        <translation>Not a usable file name pattern: %1</translation>
    </message>
    <message>
        <source>ファイル名が重なります: %1
{n} か {name} を名前に入れてください。</source>
        <translation>Two pages would get the same file: %1
Put {n} or {name} into the name.</translation>
    </message>
    <message>
        <source>すべてのページを作成して保存</source>
        <translation>Make and Save All Pages</translation>
    </message>
    <message>
        <source>%1 個のファイルがすでにあります。置き換えますか？</source>
        <translation>%1 of the files exist already. Replace them?</translation>
    </message>
    <message>
        <source>すべてのページをPDFとして保存</source>
        <translation>Save All Pages as PDF</translation>
    </message>
    <message>
        <source>ページを作成しています...</source>
        <translation>Making the pages...</translation>
    </message>
    <message>
        <source>中止しました。%1 ページを作成しました。</source>
        <translation>Cancelled. %1 pages were made.</translation>
    </message>
    <message>
        <source>%1 ページを作成しました。失敗 %2、とばした %3。</source>
        <translation>%1 pages made, %2 failed, %3 skipped.</translation>
    </message>
    <message>
        <source>ページの束を復元</source>
        <translation>Restore Stack</translation>
    </message>
    <message>
        <source>前回、保存されていないページの束が残っています。開きますか？</source>
        <translation>A stack of pages with unsaved work was left last time. Open it?</translation>
    </message>
    <message>
        <source>ページを作成中です。中止して閉じますか？</source>
        <translation>Pages are being made. Cancel them and close?</translation>
    </message>
    <message>
        <source>ページの束に保存されていない変更があります。閉じますか？</source>
        <translation>The stack of pages has unsaved changes. Close anyway?</translation>
    </message>
    <message>
        <source>閉じる</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>参照...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>保存先のフォルダー</source>
        <translation>Folder for the pages</translation>
    </message>
    <message>
        <source>フォルダー:</source>
        <translation>Folder:</translation>
    </message>
    <message>
        <source>ファイル名:</source>
        <translation>File names:</translation>
    </message>
    <message>
        <source>垂直補正の選択</source>
        <translation>Upright Mode</translation>
    </message>
    <message>
        <source>垂直にしたい線、水平にしたい線をドラッグで2～4本引いてください。</source>
        <translation>Drag two to four lines along edges that should stand vertical or lie level.</translation>
    </message>
    <message>
        <source>ガイド線の消去</source>
        <translation>Clear Guides</translation>
    </message>
    <message>
        <source>切り抜きの切り替え</source>
        <translation>Upright Crop</translation>
    </message>
    <message>
        <source>ガイド線を引く</source>
        <translation>Draw Guide</translation>
    </message>
    <message>
        <source>ガイド線をもう1本以上引いてください。</source>
        <translation>Draw at least one more guide line.</translation>
    </message>
    <message>
        <source>垂直補正: 傾き %1°, あおり %2°, 振り %3° (線 %4 本)</source>
        <translation>Upright: roll %1°, pitch %2°, yaw %3° (%4 lines)</translation>
    </message>
    <message>
        <source>このガイド線の組み合わせには従えません。</source>
        <translation>These guide lines cannot all be followed.</translation>
    </message>
    <message>
        <source>そろった線が足りないため、写真はそのままです。</source>
        <translation>Too few lines agree: the photo stays as it is.</translation>
    </message>
    <message>
        <source>{n} ページ番号、{n:3} 3桁のページ番号、{name} 元のファイル名</source>
        <translation>{n} page number, {n:3} page number in three digits, {name} the photo&apos;s name</translation>
    </message>
    <message>
        <source>%1 ページ目を開いています...</source>
        <translation>Opening page %1...</translation>
    </message>
    <message>
        <source>見開きの選択</source>
        <translation>Spread Page</translation>
    </message>
    <message>
        <source>見開きをページに分けられません。</source>
        <translation>The spread cannot be split into its pages.</translation>
    </message>
    <message>
        <source>曲がったページ: 文字行 %1 本、確かさ %2、曲がりの深さ %3%</source>
        <translation>Curved page: %1 text lines, confidence %2, depth %3 %</translation>
    </message>
    <message>
        <source>曲がったページのモデルが合わないため、遠近で変形しています (文字行 %1 本、確かさ %2)</source>
        <translation>The curved page model does not fit: made with the perspective model (%1 text lines, confidence %2)</translation>
    </message>
    <message>
        <source>ページの曲がりを調べています…</source>
        <translation>Fitting the page&apos;s bend…</translation>
    </message>
</context>
<context>
    <name>Params</name>
    <message>
        <source>色効果</source>
        <translation>Color Effect</translation>
    </message>
    <message>
        <source>コントラスト</source>
        <translation>Contrast</translation>
    </message>
    <message>
        <source>縁取り</source>
        <translation>Fringe</translation>
    </message>
    <message>
        <source>JPEG 画質</source>
        <translation>JPEG Quality</translation>
    </message>
    <message>
        <source>Exif</source>
        <translation>Exif</translation>
    </message>
    <message>
        <source>強</source>
        <translation>High</translation>
    </message>
    <message>
        <source>中</source>
        <translation>Mid.</translation>
    </message>
    <message>
        <source>弱</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>高</source>
        <translation>High</translation>
    </message>
    <message>
        <source>低</source>
        <translation>Low</translation>
    </message>
    <message>
        <source>強さ</source>
        <translation>Intensity</translation>
    </message>
    <message>
        <source>境目</source>
        <translation>Division</translation>
    </message>
    <message>
        <source>なし</source>
        <translation>None</translation>
    </message>
    <message>
        <source>広</source>
        <translation>Wide</translation>
    </message>
    <message>
        <source>狭</source>
        <translation>Thin</translation>
    </message>
    <message>
        <source>濃</source>
        <translation>Heavy</translation>
    </message>
    <message>
        <source>淡</source>
        <translation>Light</translation>
    </message>
    <message>
        <source>ソフトウェア:</source>
        <translation>Software:</translation>
    </message>
    <message>
        <source>著作権:</source>
        <translation>Copyright:</translation>
    </message>
    <message>
        <source>作者:</source>
        <translation>Artist:</translation>
    </message>
    <message>
        <source>色</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>モノクロ</source>
        <translation>Monochrome</translation>
    </message>
    <message>
        <source>オプション</source>
        <translation>Options</translation>
    </message>
    <message>
        <source>フィルター</source>
        <translation>Filter</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>白黒</source>
        <translation>Monochrome</translation>
    </message>
    <message>
        <source>鮮やか</source>
        <translation>Vivid</translation>
    </message>
    <message>
        <source>まったり</source>
        <translation>Mattari</translation>
    </message>
    <message>
        <source>みやび</source>
        <translation>Miyabi</translation>
    </message>
    <message>
        <source>セピア</source>
        <translation>Sepia</translation>
    </message>
    <message>
        <source>鶯</source>
        <translation>Uguisu</translation>
    </message>
    <message>
        <source>深海</source>
        <translation>Deep Ocean</translation>
    </message>
    <message>
        <source>色の選択</source>
        <translation>Color Selection</translation>
    </message>
    <message>
        <source>深い赤</source>
        <translation>Deep Red</translation>
    </message>
    <message>
        <source>深い緑</source>
        <translation>Deep Green</translation>
    </message>
    <message>
        <source>深い青</source>
        <translation>Deep Blue</translation>
    </message>
    <message>
        <source>深い黄</source>
        <translation>Deep Yellow</translation>
    </message>
    <message>
        <source>ネガ</source>
        <translation>Negative</translation>
    </message>
    <message>
        <source>色の回転 (R&lt;G&lt;B)</source>
        <translation>Rotation (R&lt;G&lt;B)</translation>
    </message>
    <message>
        <source>色の回転 (R&gt;G&gt;B)</source>
        <translation>Rotation (R&gt;G&gt;B)</translation>
    </message>
    <message>
        <source>他の2色を混ぜる</source>
        <translation>Mix 2 others</translation>
    </message>
</context>
</TS>
