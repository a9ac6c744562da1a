' The demo book's tool-bar procedures. Each button's OnClick names one of them; they drive the
' viewer through the object "Application".
Option Explicit

Const ChapterLevel = 1

Sub tbtnFirstClick
  Application.Story.First
End Sub

Sub tbtnLastClick
  Application.Story.Last
End Sub

Sub tbtnPriorClick
  If Not Application.Story.Bof Then Application.Story.Prior
End Sub

Sub tbtnNextClick
  If Not Application.Story.Eof Then Application.Story.Next
End Sub

Sub tbtnPriorChapterClick
  On Error Resume Next
  Application.Story.PriorChapter ChapterLevel
End Sub

Sub tbtnNextChapterClick
  On Error Resume Next
  Application.Story.NextChapter ChapterLevel
End Sub

' Back, forward and home fail when there is no such page; that is no error for the reader.
Sub tbtnBackClick
  On Error Resume Next
  Application.WebBrowser.GoBack
End Sub

Sub tbtnForwardClick
  On Error Resume Next
  Application.WebBrowser.GoForward
End Sub

Sub tbtnHomeClick
  On Error Resume Next
  Application.WebBrowser.GoHome
End Sub

Sub tbtnAboutClick
  Application.ShowUserForm "About"
End Sub

Sub tbtnExitClick
  Application.Terminate
End Sub

' The print button's own click previews the whole page; its arrow lists the printable sections.
Sub tbtnPrintClick
  Application.WebBrowser.ExecWB 7, 0
End Sub

Sub tbtnPreviewClick
  Application.WebBrowser.ExecWB 7, 0
End Sub

Sub tbtnCopyClick
  Application.WebBrowser.ExecWB 12, 0
End Sub

Sub tbtnRefreshClick
  Application.WebBrowser.Refresh
End Sub
