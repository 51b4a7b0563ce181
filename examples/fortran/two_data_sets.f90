! Writes two data sets to a text file (PUT2DA) and the same two to a binary
! file (PUT2DB), reads each file back (GET2DA, GET2DB) until the reader
! reports 998, and checks every field. Stops with code 1 when a field differs.
!
!   two_data_sets_f [TEXT_FILE [BINARY_FILE]]   (default two.dat, two.bin)
!
! The routines work on the library's own units: they are connected with
! UOPEN and disconnected with UCLOSE. A unit opened by this program's OPEN
! statement belongs to the Fortran run-time and is not seen by the library.
program two_data_sets
  implicit none
  integer, parameter :: maxc = 8, maxv = 32, unit = 10

  type data_set
    integer :: ixcode = 0, iycode = 0, izcode = 0, nuserecs = 0
    integer :: nxc = 0, ixmode = 0, nyc = 0, iymode = 0, iflag = 0, ndata = 0
    real :: scale = 1.0
    real :: x(maxc) = 0.0, y(maxc) = 0.0, data(maxv) = 0.0, e(maxv) = 0.0
    character(len=80) :: longtitle1 = ' ', longtitle2 = ' ', longtitle3 = ' '
    character(len=40) :: xcaption = ' ', xcaption2 = ' ', ycaption = ' ', ycaption2 = ' '
    character(len=40) :: zcaption = ' ', zcaption2 = ' '
  end type data_set

  external :: uopen, uclose, put2da, get2da, put2db, get2db
  integer :: failures
  character(len=256) :: text_path, binary_path

  failures = 0
  text_path = 'two.dat'
  binary_path = 'two.bin'
  if (command_argument_count() >= 1) call get_command_argument(1, text_path)
  if (command_argument_count() >= 2) call get_command_argument(2, binary_path)

  call round_trip(trim(text_path), 'FORMATTED', .false.)
  call round_trip(trim(binary_path), 'UNFORMATTED', .true.)
  if (failures /= 0) then
    print '(a,i0,a)', 'Fortran caller: ', failures, ' fields differ'
    stop 1
  end if
  print '(a)', 'Fortran caller: every field came back'

contains

  ! The first data set: 4 x 3 points, values and errors in pairs (iflag 2),
  ! one user record, scale 1. The second: bin boundaries, 3 columns by
  ! 2 rows, values then errors (iflag 3), two user records, scale 0.5.
  function make(which) result(d)
    integer, intent(in) :: which
    type(data_set) :: d
    integer :: i
    d%ixcode = 1 + which
    d%iycode = 2 + which
    d%izcode = 3 + which
    d%ixmode = which
    d%iymode = which
    d%nxc = merge(4, 3, which == 0) + d%ixmode
    d%nyc = merge(3, 2, which == 0) + d%iymode
    d%iflag = merge(2, 3, which == 0)
    d%nuserecs = merge(1, 2, which == 0)
    d%scale = merge(1.0, 0.5, which == 0)
    d%ndata = (d%nxc - d%ixmode) * (d%nyc - d%iymode)
    d%x(1:d%nxc) = [(0.5 * real(i) - 1.0, i = 0, d%nxc - 1)]
    d%y(1:d%nyc) = [(10.0 + 2.0 * real(i), i = 0, d%nyc - 1)]
    ! Values with at most five significant digits come back exactly from text.
    d%data(1:d%ndata) = [(0.25 * real(i) - 1.5, i = 0, d%ndata - 1)]
    d%e(1:d%ndata) = [(0.125 * real(i), i = 1, d%ndata)]
    if (which == 0) then
      d%longtitle1 = 'First data set: points'
    else
      d%longtitle1 = 'Second: bins'
      d%longtitle3 = 'user record two'
    end if
    d%longtitle2 = 'user record one'
    d%xcaption = 'Energy'
    d%xcaption2 = 'meV'
    d%ycaption = 'Q'
    d%ycaption2 = '1/A'
    d%zcaption = 'Intensity'
    d%zcaption2 = 'counts'
  end function make

  subroutine expect_int(what, got, want)
    character(len=*), intent(in) :: what
    integer, intent(in) :: got, want
    if (got /= want) then
      print '(a,a,i0,a,i0)', what, ': ', got, ', expected ', want
      failures = failures + 1
    end if
  end subroutine expect_int

  ! Reals compared bit for bit.
  subroutine expect_reals(what, got, want)
    character(len=*), intent(in) :: what
    real, intent(in) :: got(:), want(:)
    if (any(transfer(got, [0]) /= transfer(want, [0]))) then
      print '(a,a)', what, ' differs'
      failures = failures + 1
    end if
  end subroutine expect_reals

  subroutine expect_text(what, got, want)
    character(len=*), intent(in) :: what, got, want
    if (got /= want) then
      print '(a,a,a,a)', what, ': "', got, '"'
      failures = failures + 1
    end if
  end subroutine expect_text

  ! The reader hands back the values and errors multiplied by the file's
  ! scale (unless it is 1), and zero errors for iflag 1.
  subroutine check(got, w)
    type(data_set), intent(in) :: got, w
    real :: values(maxv), errors(maxv)
    integer :: n
    n = w%ndata
    values(1:n) = w%data(1:n)
    errors(1:n) = w%e(1:n)
    if (w%iflag == 1) errors(1:n) = 0.0
    if (abs(w%scale - 1.0) > 0.0) then
      values(1:n) = values(1:n) * w%scale
      errors(1:n) = errors(1:n) * w%scale
    end if
    call expect_int('ixcode', got%ixcode, w%ixcode)
    call expect_int('iycode', got%iycode, w%iycode)
    call expect_int('izcode', got%izcode, w%izcode)
    call expect_int('nuserecs', got%nuserecs, w%nuserecs)
    call expect_int('nxc', got%nxc, w%nxc)
    call expect_int('ixmode', got%ixmode, w%ixmode)
    call expect_int('nyc', got%nyc, w%nyc)
    call expect_int('iymode', got%iymode, w%iymode)
    call expect_int('iflag', got%iflag, w%iflag)
    call expect_int('ndata', got%ndata, n)
    call expect_reals('x', got%x(1:w%nxc), w%x(1:w%nxc))
    call expect_reals('y', got%y(1:w%nyc), w%y(1:w%nyc))
    call expect_reals('data', got%data(1:n), values(1:n))
    call expect_reals('e', got%e(1:n), errors(1:n))
    call expect_text('longtitle1', got%longtitle1, w%longtitle1)
    call expect_text('longtitle2', got%longtitle2, w%longtitle2)
    call expect_text('longtitle3', got%longtitle3, w%longtitle3)
    call expect_text('xcaption', got%xcaption, w%xcaption)
    call expect_text('xcaption2', got%xcaption2, w%xcaption2)
    call expect_text('ycaption', got%ycaption, w%ycaption)
    call expect_text('ycaption2', got%ycaption2, w%ycaption2)
    call expect_text('zcaption', got%zcaption, w%zcaption)
    call expect_text('zcaption2', got%zcaption2, w%zcaption2)
  end subroutine check

  subroutine round_trip(path, form, binary)
    character(len=*), intent(in) :: path, form
    logical, intent(in) :: binary
    type(data_set) :: written(2), d, r
    integer :: which, count, iostat

    call uopen(unit, path, 'REPLACE', form, iostat)
    if (iostat /= 0) then
      print '(a,a,a,i0)', 'cannot connect ', path, ': error ', iostat
      failures = failures + 1
      return
    end if
    do which = 1, 2
      written(which) = make(which - 1)
      d = written(which)  ! a copy: the writer may change scale and izcode
      if (binary) then
        call put2db(unit, d%iflag, d%x, d%y, d%data, d%e, d%scale, d%ndata, d%izcode, &
                    d%nxc, d%ixmode, d%ixcode, d%nyc, d%iymode, d%iycode, d%longtitle1, &
                    d%xcaption, d%xcaption2, d%ycaption, d%ycaption2, d%zcaption, &
                    d%zcaption2, d%nuserecs, d%longtitle2, d%longtitle3)
      else
        call put2da(unit, d%iflag, d%x, d%y, d%data, d%e, d%scale, d%ndata, d%izcode, &
                    d%nxc, d%ixmode, d%ixcode, d%nyc, d%iymode, d%iycode, d%longtitle1, &
                    d%xcaption, d%xcaption2, d%ycaption, d%ycaption2, d%zcaption, &
                    d%zcaption2, d%nuserecs, d%longtitle2, d%longtitle3)
      end if
      call expect_int('izcode after writing', d%izcode, written(which)%izcode)
    end do
    call uclose(unit, iostat)

    call uopen(unit, path, 'OLD', form, iostat)
    if (iostat /= 0) then
      print '(a,a,a,i0)', 'cannot connect ', path, ': error ', iostat
      failures = failures + 1
      return
    end if
    count = 0
    do
      r = data_set()
      ! On entry the capacities, on return the counts read.
      r%nxc = maxc
      r%nyc = maxc
      r%ndata = maxv
      if (binary) then
        call get2db(unit, r%x, r%y, r%data, r%e, r%ndata, r%izcode, r%iflag, r%nxc, &
                    r%ixmode, r%ixcode, r%nyc, r%iymode, r%iycode, r%longtitle1, &
                    r%xcaption, r%xcaption2, r%ycaption, r%ycaption2, r%zcaption, &
                    r%zcaption2, r%nuserecs, r%longtitle2, r%longtitle3)
      else
        call get2da(unit, r%x, r%y, r%data, r%e, r%ndata, r%izcode, r%iflag, r%nxc, &
                    r%ixmode, r%ixcode, r%nyc, r%iymode, r%iycode, r%longtitle1, &
                    r%xcaption, r%xcaption2, r%ycaption, r%ycaption2, r%zcaption, &
                    r%zcaption2, r%nuserecs, r%longtitle2, r%longtitle3)
      end if
      if (r%izcode == 998) exit  ! no data set left
      if (count == 2) then
        print '(a,a)', path, ': more than two data sets'
        failures = failures + 1
        exit
      end if
      count = count + 1
      call check(r, written(count))
    end do
    call uclose(unit, iostat)
    call expect_int('data sets read', count, 2)
  end subroutine round_trip

end program two_data_sets
